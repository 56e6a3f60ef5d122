// A small pool of threads that run tasks, for spreading one run's work over the cores.
//
// The pool has threads - 1 threads of its own; the thread that waits for work to be done runs
// tasks too, so a pool of one thread runs everything on its caller, in the order given. Tasks
// are taken by urgency first, then in the order they were given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane {

class TaskPool {
 public:
  // How urgent a task is. A waiting thread runs only tasks up to the urgency it allows, so a
  // task that waits for work it gave out never finds itself running unrelated long work on its
  // own stack (which might in turn wait for the first waiter, or hold its memory meanwhile).
  enum class Urgency {
    // Short work that a running task waits for: the compression of a block of text handed on
    // by a reader, which the reader's task waits for when too many are pending. Taken before
    // anything else, and helped with by every waiting thread. Such a task never waits.
    awaited = 0,
    // A part of a longer task that the task waits for: the reading of one file of a directory
    // being analysed. It may wait for awaited tasks only. A task waiting for its parts helps
    // with awaited tasks and with its own parts (those given with its owner), never with the
    // parts of another.
    part = 1,
    // Long, independent work that nobody inside the pool waits for: a directory's analysis.
    // Taken when no more urgent task is queued; it may give out and wait for awaited tasks and
    // its own parts.
    background = 2,
  };
  static constexpr std::size_t kUrgencies = 3;

  explicit TaskPool(std::size_t threads);
  // Runs what is still queued, then joins the threads.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  std::size_t threads() const { return workers_.size() + 1; }

  // Queues a task. A task must not throw. owner tells whose part a task is (see Urgency::part);
  // any address that stands for the waiting task serves.
  void submit(std::function<void()> task, Urgency urgency, const void* owner = nullptr);

  // Runs queued tasks of at most the given urgency on the calling thread until done() is true,
  // and sleeps while there is none. With an owner, the only parts it runs are that owner's
  // (background tasks are not run then either); without one, any. done() is asked under the
  // pool's lock, so what it reads must be changed before the change is announced with notify().
  void help_until(const std::function<bool()>& done, Urgency up_to = Urgency::background,
                  const void* owner = nullptr);

  // Wakes the waiting threads to ask their done() again.
  void notify();

 private:
  struct Queued {
    std::function<void()> task;
    const void* owner = nullptr;
  };
  bool pop(Urgency up_to, const void* owner, std::function<void()>& task);
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Queued> queues_[kUrgencies];
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// A thread of its own for work that mostly waits for the disk, such as letting go of a large
// file whose storage the file system then frees (and, on some systems, tells the disk about
// before the call returns): in a TaskPool such work would hold a thread that could compute.
// Tasks run in the order given; the thread starts with the first task.
class BlockingTasks {
 public:
  BlockingTasks() = default;
  // Runs the tasks still queued and joins the thread.
  ~BlockingTasks();
  BlockingTasks(const BlockingTasks&) = delete;
  BlockingTasks& operator=(const BlockingTasks&) = delete;

  // Queues a task, which must not throw; the task (and what it holds) is also destroyed on the
  // thread. Where the thread cannot be started or the task queued, it runs here.
  void submit(std::function<void()> task) noexcept;

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// The number of threads a run uses: QUORVANE_THREADS when it is a positive whole number (at
// most 256), else the number of cores this process may run on.
std::size_t run_thread_count();

}  // namespace quorvane
