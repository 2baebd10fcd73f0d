#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/worker_thread.h"

namespace {

using std::chrono::milliseconds;

TEST(WorkerThread, JoinIsBoundedAndAllowsARestart) {
  WorkerThread worker;
  std::atomic<bool> release{false};
  ASSERT_TRUE(worker.Start([&] {
    while (!release) std::this_thread::sleep_for(milliseconds(1));
  }));
  EXPECT_FALSE(worker.Start([] {}));            // one at a time
  EXPECT_FALSE(worker.Join(milliseconds(20)));  // still running: given up
  EXPECT_FALSE(worker.Exists());
  release = true;

  std::atomic<int> runs{0};
  ASSERT_TRUE(worker.Start([&] { ++runs; }));
  EXPECT_TRUE(worker.Join(milliseconds(2000)));
  EXPECT_EQ(runs, 1);
  std::this_thread::sleep_for(milliseconds(10));  // the abandoned thread ends on its own
}

// What an owner that reaps ended threads relies on: Finished only once the body has
// returned, and then a join that does not wait.
TEST(WorkerThread, FinishedOnceTheBodyHasReturned) {
  WorkerThread worker;
  EXPECT_FALSE(worker.Finished());  // nothing held
  std::atomic<bool> release{false};
  ASSERT_TRUE(worker.Start([&] {
    while (!release) std::this_thread::sleep_for(milliseconds(1));
  }));
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(worker.Finished());
  release = true;
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(10000);
  while (!worker.Finished() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_TRUE(worker.Finished());
  EXPECT_TRUE(worker.Join(milliseconds(0)));
  EXPECT_FALSE(worker.Exists());
  EXPECT_FALSE(worker.Finished());
}

// Raised by the owner's destructor; a thread that sees it has outlived its owner.
std::atomic<bool> ownerDestroyed{false};

// An owner in static storage, as the workers of the program are, with a thread that
// overruns its bounded join.
struct StaticOwner {
  ~StaticOwner() {
    ownerDestroyed = true;
    // Gives the thread every chance to notice before the process ends.
    std::this_thread::sleep_for(milliseconds(500));
  }
  void StartOverrunningThread() {
    thread.Start([this] {
      for (;;) {
        if (ownerDestroyed) std::_Exit(3);  // still running inside a destroyed owner
        ++ticks;
        std::this_thread::sleep_for(milliseconds(1));
      }
    });
  }
  std::atomic<int> ticks{0};
  WorkerThread thread;
};

// What a program's main does: stop its workers (here one that does not stop) and end,
// where returning from main would run the static destructors.
void RunProgramWhoseWorkerOverruns() {
  static StaticOwner owner;
  owner.StartOverrunningThread();
  if (owner.thread.Join(milliseconds(10))) std::_Exit(4);  // the test needs it to overrun
  if (WorkerThreadsOverrunning() != 1) std::_Exit(5);
  EndProcessIfWorkersOverran(0);
  std::exit(0);
}

TEST(WorkerThreadDeathTest, OverrunningThreadNeverOutlivesItsOwner) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunProgramWhoseWorkerOverruns(), ::testing::ExitedWithCode(0), "");
}

bool WaitForOverrunning(int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (WorkerThreadsOverrunning() != count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

TEST(WorkerThread, AnOverrunThreadThatEndsIsNoLongerCounted) {
  ASSERT_TRUE(WaitForOverrunning(0));  // threads let go by earlier tests have ended
  WorkerThread worker;
  std::atomic<bool> release{false};
  ASSERT_TRUE(worker.Start([&] {
    while (!release) std::this_thread::sleep_for(milliseconds(1));
  }));
  EXPECT_FALSE(worker.Join(milliseconds(10)));
  EXPECT_EQ(WorkerThreadsOverrunning(), 1);
  release = true;
  EXPECT_TRUE(WaitForOverrunning(0));
  EndProcessIfWorkersOverran(0);  // returns: nothing overruns any more
  ASSERT_TRUE(worker.Start([] {}));
  EXPECT_TRUE(worker.Join(milliseconds(2000)));
  EXPECT_EQ(WorkerThreadsOverrunning(), 0);
}

TEST(AutoResetEvent, ResetsOnWait) {
  AutoResetEvent event;
  EXPECT_FALSE(event.Wait(milliseconds(1)));
  event.Signal();
  EXPECT_TRUE(event.Wait(milliseconds(1)));
  EXPECT_FALSE(event.Wait(milliseconds(1)));
}

}  // namespace
