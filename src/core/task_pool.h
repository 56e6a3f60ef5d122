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
    // anything else, and the only kind a waiting task helps with. Such a task never waits.
    awaited = 0,
    // Long, independent work that nobody inside the pool waits for: a directory's analysis.
    // Taken when no awaited task is queued; it may give out and wait for awaited tasks.
    background = 1,
  };
  static constexpr std::size_t kUrgencies = 2;

  explicit TaskPool(std::size_t threads);
  // Runs what is still queued, then joins the threads.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  std::size_t threads() const { return workers_.size() + 1; }

  // Queues a task. A task must not throw.
  void submit(std::function<void()> task, Urgency urgency);

  // Runs queued tasks of at most the given urgency on the calling thread until done() is true,
  // and sleeps while there is none. done() is asked under the pool's lock, so what it reads
  // must be changed before the change is announced with notify().
  void help_until(const std::function<bool()>& done, Urgency up_to = Urgency::background);

  // Wakes the waiting threads to ask their done() again.
  void notify();

 private:
  bool pop(Urgency up_to, std::function<void()>& task);
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queues_[kUrgencies];
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The number of threads a run uses: QUORVANE_THREADS when it is a positive whole number (at
// most 256), else the number of cores this process may run on.
std::size_t run_thread_count();

}  // namespace quorvane
