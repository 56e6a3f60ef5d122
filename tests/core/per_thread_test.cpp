#include "core/per_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/task_pool.h"

namespace quorvane {
namespace {

std::atomic<int> g_made{0};
std::atomic<int> g_destroyed{0};

// Holds heap memory, as match blocks and compressors do, and checks it is still its own when
// destroyed: a destructor run on freed thread storage would see another text, or fault.
struct Counted {
  Counted() { ++g_made; }
  ~Counted() {
    EXPECT_EQ(text, std::string(64, 'q'));
    ++g_destroyed;
  }
  std::string text = std::string(64, 'q');
};

// Each thread gets one object of its own, kept across calls and destroyed when the thread ends;
// a second use with its own tag gets another object. (With objects held as C++ thread_local
// values, the Windows build faulted here as the threads ended.)
TEST(PerThread, OneObjectPerThreadDestroyedWhenTheThreadEnds) {
  g_made = 0;
  g_destroyed = 0;
  constexpr int kThreads = 8;
  std::vector<const Counted*> seen(kThreads);
  std::atomic<int> arrived{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      Counted& a = per_thread<Counted>();
      EXPECT_EQ(&a, &per_thread<Counted>());
      Counted& other = per_thread<Counted, struct OtherUse>();
      EXPECT_NE(&a, &other);
      seen[static_cast<std::size_t>(i)] = &a;
      // Every thread holds its object at once, so no address can be one reused.
      ++arrived;
      while (arrived.load() < kThreads) std::this_thread::yield();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<const Counted*>(seen.begin(), seen.end()).size(), std::size_t{kThreads});
  EXPECT_EQ(g_made.load(), 2 * kThreads);
  EXPECT_EQ(g_destroyed.load(), 2 * kThreads);
}

// The pool's threads end with the pool, and their objects with them; the calling thread, which
// helps with the tasks, keeps the object it made before.
TEST(PerThread, PoolThreadsEndCleanly) {
  per_thread<Counted>();
  g_made = 0;
  g_destroyed = 0;
  {
    TaskPool pool(4);
    std::atomic<int> done{0};
    for (int i = 0; i < 64; ++i)
      pool.submit(
          [&] {
            EXPECT_EQ(per_thread<Counted>().text.size(), 64u);
            ++done;
          },
          TaskPool::Urgency::background);
    pool.help_until([&] { return done.load() == 64; });
  }
  EXPECT_EQ(g_destroyed.load(), g_made.load());
}

}  // namespace
}  // namespace quorvane
