#include "core/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/system.h"

namespace quorvane {
namespace {

// On one thread every task runs on the waiting thread, the awaited ones first, each urgency in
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
      if (name == "background-1")
        pool.submit([&] { ran.push_back("awaited-from-task"); }, TaskPool::Urgency::awaited);
    };
  };
  pool.submit(task("background-1"), TaskPool::Urgency::background);
  pool.submit(task("awaited-1"), TaskPool::Urgency::awaited);
  pool.submit(task("background-2"), TaskPool::Urgency::background);
  pool.submit(task("awaited-2"), TaskPool::Urgency::awaited);
  pool.help_until([&] { return ran.size() == 5; });
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(ran, (std::vector<std::string>{"awaited-1", "awaited-2", "background-1",
                                           "awaited-from-task", "background-2"}));
}

// A waiter limited to awaited tasks leaves the background ones to others.
TEST(TaskPool, WaiterRunsOnlyTasksUpToItsUrgency) {
  TaskPool pool(1);
  int awaited = 0, background = 0;
  pool.submit([&] { ++background; }, TaskPool::Urgency::background);
  pool.submit([&] { ++awaited; }, TaskPool::Urgency::awaited);
  pool.help_until([&] { return awaited == 1; }, TaskPool::Urgency::awaited);
  EXPECT_EQ(background, 0);
  pool.help_until([&] { return background == 1; });
}

// Many tasks, each giving another and waiting for it, across several threads: each runs exactly
// once.
TEST(TaskPool, ManyThreadsRunEveryTaskOnce) {
  TaskPool pool(4);
  EXPECT_EQ(pool.threads(), 4u);
  constexpr int kOuter = 200;
  std::vector<std::atomic<int>> runs(kOuter * 2);
  std::atomic<int> finished{0};
  for (int i = 0; i < kOuter; ++i) {
    pool.submit(
        [&, i] {
          ++runs[static_cast<std::size_t>(i)];
          std::atomic<bool> inner_done{false};
          pool.submit(
              [&, i] {
                ++runs[static_cast<std::size_t>(kOuter + i)];
                inner_done = true;
              },
              TaskPool::Urgency::awaited);
          // Waits for its own inner task, helping with urgent work meanwhile.
          pool.help_until([&] { return inner_done.load(); }, TaskPool::Urgency::awaited);
          ++finished;
        },
        TaskPool::Urgency::background);
  }
  pool.help_until([&] { return finished.load() == kOuter; });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
}

// Two tasks that each wait for the other to have started can only both see it side by side.
TEST(TaskPool, TasksRunSideBySide) {
  TaskPool pool(2);
  std::atomic<int> started{0}, met{0}, ended{0};
  for (int i = 0; i < 2; ++i) {
    pool.submit(
        [&] {
          ++started;
          const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (started.load() < 2 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          if (started.load() == 2) ++met;
          ++ended;
        },
        TaskPool::Urgency::background);
  }
  pool.help_until([&] { return ended.load() == 2; });
  EXPECT_EQ(met.load(), 2);
}

TEST(RunThreadCount, EnvironmentOrCores) {
  const char* saved = std::getenv("QUORVANE_THREADS");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  testing::unset_env("QUORVANE_THREADS");
  const std::size_t cores = run_thread_count();
  EXPECT_GE(cores, 1u);
  const std::pair<const char*, std::size_t> cases[] = {
      {"1", 1},      {"3", 3},      {"256", 256}, {"0", cores},  {"257", cores},
      {"-2", cores}, {"2x", cores}, {"", cores},  {" 2", cores},
  };
  for (const auto& [value, want] : cases) {
    testing::set_env("QUORVANE_THREADS", value);
    EXPECT_EQ(run_thread_count(), want) << '"' << value << '"';
  }
  if (before) {
    testing::set_env("QUORVANE_THREADS", *before);
  } else {
    testing::unset_env("QUORVANE_THREADS");
  }
}

}  // namespace
}  // namespace quorvane
