#include <gtest/gtest.h>

#include <atomic>

#include "base/worker_thread.h"

namespace {

using std::chrono::milliseconds;

TEST(WorkerThread, JoinIsBoundedAndAllowsARestart) {
  WorkerThread worker;
  std::atomic<bool> release{false};
  ASSERT_TRUE(worker.Start([&] {
    while (!release) std::this_thread::sleep_for(milliseconds(1));
  }));
  EXPECT_FALSE(worker.Start([] {}));       // one at a time
  EXPECT_FALSE(worker.Join(milliseconds(20)));  // still running: given up
  EXPECT_FALSE(worker.Exists());
  release = true;

  std::atomic<int> runs{0};
  ASSERT_TRUE(worker.Start([&] { ++runs; }));
  EXPECT_TRUE(worker.Join(milliseconds(2000)));
  EXPECT_EQ(runs, 1);
  std::this_thread::sleep_for(milliseconds(10));  // the abandoned thread ends on its own
}

TEST(AutoResetEvent, ResetsOnWait) {
  AutoResetEvent event;
  EXPECT_FALSE(event.Wait(milliseconds(1)));
  event.Signal();
  EXPECT_TRUE(event.Wait(milliseconds(1)));
  EXPECT_FALSE(event.Wait(milliseconds(1)));
}

}  // namespace
