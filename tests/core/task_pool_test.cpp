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

// A waiter with an owner runs awaited tasks and its own parts, in the order given, and leaves
// other owners' parts and background tasks to the rest; without an owner it runs any part.
TEST(TaskPool, WaiterWithAnOwnerRunsOnlyItsOwnParts) {
  TaskPool pool(1);
  std::vector<std::string> ran;
  const int mine = 0, theirs = 0;
  const auto task = [&](const char* name) { return [&ran, name] { ran.emplace_back(name); }; };
  pool.submit(task("theirs-1"), TaskPool::Urgency::part, &theirs);
  pool.submit(task("mine-1"), TaskPool::Urgency::part, &mine);
  pool.submit(task("background"), TaskPool::Urgency::background);
  pool.submit(task("mine-2"), TaskPool::Urgency::part, &mine);
  pool.submit(task("awaited"), TaskPool::Urgency::awaited);
  pool.help_until([&] { return ran.size() == 3; }, TaskPool::Urgency::part, &mine);
  EXPECT_EQ(ran, (std::vector<std::string>{"awaited", "mine-1", "mine-2"}));
  // Waiting on, with nothing of its own left, it does not touch the others' work.
  bool stop = false;
  pool.submit([&] { stop = true; }, TaskPool::Urgency::awaited);
  pool.help_until([&] { return stop; }, TaskPool::Urgency::part, &mine);
  EXPECT_EQ(ran.size(), 3u);
  // Limited to parts, any owner's part but no background task.
  pool.help_until([&] { return ran.size() == 4; }, TaskPool::Urgency::part);
  EXPECT_EQ(ran.back(), "theirs-1");
  pool.help_until([&] { return ran.size() == 5; });
  EXPECT_EQ(ran.back(), "background");
}

// Background tasks on several threads, each giving out parts that give out awaited tasks, and
// waiting for its own parts only: every task runs once and nothing waits forever.
TEST(TaskPool, PartsOfManyOwnersAllFinish) {
  for (const std::size_t threads : {2u, 3u, 8u}) {
    TaskPool pool(threads);
    constexpr int kOwners = 12, kParts = 6;
    std::atomic<int> parts_run{0}, compressions{0}, owners_done{0};
    std::vector<int> owners(kOwners);
    for (int o = 0; o < kOwners; ++o) {
      pool.submit(
          [&, o] {
            const void* me = &owners[static_cast<std::size_t>(o)];
            std::atomic<int> mine{0};
            for (int p = 0; p < kParts; ++p) {
              pool.submit(
                  [&] {
                    std::atomic<bool> compressed{false};
                    pool.submit(
                        [&] {
                          ++compressions;
                          compressed = true;
                        },
                        TaskPool::Urgency::awaited);
                    pool.help_until([&] { return compressed.load(); }, TaskPool::Urgency::awaited);
                    ++parts_run;
                    ++mine;
                  },
                  TaskPool::Urgency::part, me);
            }
            pool.help_until([&] { return mine.load() == kParts; }, TaskPool::Urgency::part, me);
            ++owners_done;
          },
          TaskPool::Urgency::background);
    }
    pool.help_until([&] { return owners_done.load() == kOwners; });
    EXPECT_EQ(parts_run.load(), kOwners * kParts) << threads << " threads";
    EXPECT_EQ(compressions.load(), kOwners * kParts) << threads << " threads";
  }
}

// Blocking work runs in the order given on one thread other than the caller's, what a task
// holds is let go on that thread, and destruction waits for every task queued, even one that
// is still waiting when the destructor starts.
TEST(BlockingTasks, RunInOrderOffTheCallerAndFinishBeforeDestruction) {
  struct Holder {
    std::vector<std::thread::id>* released;
    std::mutex* m;
    ~Holder() {
      std::lock_guard lock(*m);
      released->push_back(std::this_thread::get_id());
    }
  };
  std::mutex m;
  std::vector<int> order;
  std::vector<std::thread::id> ran_on;
  std::vector<std::thread::id> released;
  {
    BlockingTasks tasks;
    for (int i = 0; i < 20; ++i) {
      auto held = std::make_shared<Holder>(&released, &m);
      tasks.submit([i, held, &m, &order, &ran_on] {
        if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(m);
        order.push_back(i);
        ran_on.push_back(std::this_thread::get_id());
      });
    }
  }
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  ASSERT_EQ(released.size(), 20u);
  for (const auto& id : ran_on) EXPECT_NE(id, std::this_thread::get_id());
  for (const auto& id : released) EXPECT_EQ(id, ran_on.front());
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
