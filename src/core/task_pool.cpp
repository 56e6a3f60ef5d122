#include "core/task_pool.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/platform.h"

namespace quorvane {

TaskPool::TaskPool(std::size_t threads) {
  // A thread the system will not give (a process or memory limit) is done without: the
  // calling thread helps with the tasks, so the threads already started are always enough.
  try {
    for (std::size_t i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& t : workers_) t.join();
  // Whatever is still queued runs here, so no task is dropped unannounced.
  std::function<void()> task;
  while (pop(Urgency::background, nullptr, task)) task();
}

void TaskPool::submit(std::function<void()> task, Urgency urgency, const void* owner) {
  {
    std::lock_guard lock(mutex_);
    queues_[static_cast<std::size_t>(urgency)].push_back(Queued{std::move(task), owner});
  }
  // Every waiter may run it or be waiting for it; few threads wait, so all are woken.
  changed_.notify_all();
}

bool TaskPool::pop(Urgency up_to, const void* owner, std::function<void()>& task) {
  const auto take = [&task](std::deque<Queued>& queue, const std::deque<Queued>::iterator& it) {
    task = std::move(it->task);
    queue.erase(it);
    return true;
  };
  auto& awaited = queues_[static_cast<std::size_t>(Urgency::awaited)];
  if (!awaited.empty()) return take(awaited, awaited.begin());
  if (up_to == Urgency::awaited) return false;
  auto& parts = queues_[static_cast<std::size_t>(Urgency::part)];
  if (owner == nullptr) {
    if (!parts.empty()) return take(parts, parts.begin());
  } else {
    // A waiter with an owner runs its own parts and nothing longer.
    for (auto it = parts.begin(); it != parts.end(); ++it)
      if (it->owner == owner) return take(parts, it);
    return false;
  }
  if (up_to == Urgency::part) return false;
  auto& background = queues_[static_cast<std::size_t>(Urgency::background)];
  if (!background.empty()) return take(background, background.begin());
  return false;
}

void TaskPool::help_until(const std::function<bool()>& done, Urgency up_to, const void* owner) {
  std::unique_lock lock(mutex_);
  std::function<void()> task;
  while (!done()) {
    if (pop(up_to, owner, task)) {
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
      // A finished task may have made another waiter's done() true.
      changed_.notify_all();
    } else {
      changed_.wait(lock);
    }
  }
}

void TaskPool::notify() {
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  std::function<void()> task;
  for (;;) {
    if (pop(Urgency::background, nullptr, task)) {
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
      changed_.notify_all();
    } else if (stopping_) {
      return;
    } else {
      changed_.wait(lock);
    }
  }
}

std::size_t run_thread_count() {
  if (const char* env = std::getenv("QUORVANE_THREADS")) {
    std::size_t n = 0;
    const char* end = env + std::strlen(env);
    const auto [ptr, ec] = std::from_chars(env, end, n);
    if (ec == std::errc() && ptr == end && n >= 1 && n <= 256) return n;
  }
  return platform::available_cores();
}

BlockingTasks::~BlockingTasks() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BlockingTasks::submit(std::function<void()> task) noexcept {
  try {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
    queue_.push_back(std::move(task));
  } catch (...) {
    // No thread or no memory for the queue: the task runs here, as it would without this.
    if (task) task();
    return;
  }
  changed_.notify_one();
}

void BlockingTasks::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what it holds is let go here too
    lock.lock();
  }
}

}  // namespace quorvane
