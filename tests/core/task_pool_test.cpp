#include "core/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

// On one thread every task runs on the waiting thread, the more urgent first, each urgency in
// the order given, and tasks given by tasks join the queue.
TEST(TaskPool, OneThreadRunsOnTheCallerByUrgencyThenOrder) {
  TaskPool pool(1);
  EXPECT_EQ(pool.threads(), 1u);
  std::vector<std::string> ran;
  const auto caller = std::this_thread::get_id();
  bool elsewhere = false;
  const auto task = [&](std::string name) {
    return [&, name] {
      elsewhere |= std::this_thread::get_id() != caller;
      ran.push_back(name);
      if (name == "later-1")
        pool.submit([&] { ran.push_back("first-from-task"); }, TaskPool::Urgency::first);
    };
  };
  pool.submit(task("later-1"), TaskPool::Urgency::later);
  pool.submit(task("soon-1"), TaskPool::Urgency::soon);
  pool.submit(task("later-2"), TaskPool::Urgency::later);
  pool.submit(task("first-1"), TaskPool::Urgency::first);
  pool.submit(task("soon-2"), TaskPool::Urgency::soon);
  pool.help_until([&] { return ran.size() == 6; });
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(ran, (std::vector<std::string>{"first-1", "soon-1", "soon-2", "later-1",
                                           "first-from-task", "later-2"}));
}

// A waiter limited to urgent tasks leaves the rest to others.
TEST(TaskPool, WaiterRunsOnlyTasksUpToItsUrgency) {
  TaskPool pool(1);
  int soon = 0, later = 0;
  pool.submit([&] { ++later; }, TaskPool::Urgency::later);
  pool.submit([&] { ++soon; }, TaskPool::Urgency::soon);
  pool.help_until([&] { return soon == 1; }, TaskPool::Urgency::soon);
  EXPECT_EQ(later, 0);
  pool.help_until([&] { return later == 1; });
}

// Many tasks, some giving more tasks and some waiting for their own, across several threads:
// each runs exactly once, and on more than one thread.
TEST(TaskPool, ManyThreadsRunEveryTaskOnce) {
  TaskPool pool(4);
  EXPECT_EQ(pool.threads(), 4u);
  constexpr int kOuter = 200;
  std::vector<std::atomic<int>> runs(kOuter * 2);
  std::atomic<int> finished{0};
  std::mutex ids_mutex;
  std::vector<std::thread::id> ids;
  for (int i = 0; i < kOuter; ++i) {
    pool.submit(
        [&, i] {
          {
            std::lock_guard lock(ids_mutex);
            ids.push_back(std::this_thread::get_id());
          }
          ++runs[static_cast<std::size_t>(i)];
          std::atomic<bool> inner_done{false};
          pool.submit(
              [&, i] {
                ++runs[static_cast<std::size_t>(kOuter + i)];
                inner_done = true;
              },
              TaskPool::Urgency::soon);
          // Waits for its own inner task, helping with urgent work meanwhile.
          pool.help_until([&] { return inner_done.load(); }, TaskPool::Urgency::soon);
          ++finished;
        },
        TaskPool::Urgency::later);
  }
  pool.help_until([&] { return finished.load() == kOuter; });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  std::sort(ids.begin(), ids.end());
  EXPECT_GT(std::unique(ids.begin(), ids.end()) - ids.begin(), 1);
}

TEST(RunThreadCount, EnvironmentOrCores) {
  const char* saved = std::getenv("QUORVANE_THREADS");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  ::unsetenv("QUORVANE_THREADS");
  const std::size_t cores = run_thread_count();
  EXPECT_GE(cores, 1u);
  const std::pair<const char*, std::size_t> cases[] = {
      {"1", 1},      {"3", 3},      {"256", 256}, {"0", cores},  {"257", cores},
      {"-2", cores}, {"2x", cores}, {"", cores},  {" 2", cores},
  };
  for (const auto& [value, want] : cases) {
    ::setenv("QUORVANE_THREADS", value, 1);
    EXPECT_EQ(run_thread_count(), want) << '"' << value << '"';
  }
  if (before) {
    ::setenv("QUORVANE_THREADS", before->c_str(), 1);
  } else {
    ::unsetenv("QUORVANE_THREADS");
  }
}

}  // namespace
}  // namespace quorvane
