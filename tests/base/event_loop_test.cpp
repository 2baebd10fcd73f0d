#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/event_loop.h"

namespace {

TEST(EventLoop, DeliversPostsInOrderAndTimersUntilKilled) {
  EventLoop loop;
  std::vector<std::string> seen;
  int ticks = 0;
  loop.SetTimer(7, std::chrono::milliseconds(5));
  std::thread poster([&] {
    loop.Post({LoopMessageType::LinkState, 1, "first"});
    loop.Post({LoopMessageType::LinkCommand, 0, "second"});
  });
  loop.Run([&](const LoopMessage& m) {
    if (m.type == LoopMessageType::Timer) {
      ASSERT_EQ(m.value, 7);
      if (++ticks == 3) {
        loop.KillTimer(7);
        loop.Post({LoopMessageType::Close, 0, {}});
      }
      return;
    }
    if (m.type == LoopMessageType::Close) {
      loop.Quit();
      return;
    }
    seen.push_back(m.text);
  });
  poster.join();
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

// A poster thread that keeps posting while the loop ends and is destroyed, as a link reader
// does during the shutdown: every post after the end is dropped, none reaches freed memory
// (the sanitizer build checks that), and none is reported as queued.
TEST(EventLoop, PostsAfterTheLoopEndedAreDropped) {
  for (int round = 0; round < 50; ++round) {
    auto loop = std::make_unique<EventLoop>();
    const LoopPoster poster = loop->Poster();
    std::atomic<bool> loopGone{false};
    std::atomic<int> queuedAfterGone{0};
    std::atomic<int> droppedAfterGone{0};
    std::thread racer([&] {
      bool dropped = false;
      while (droppedAfterGone.load() < 100) {
        const bool gone = loopGone.load();
        const bool queued = poster.Post({LoopMessageType::LinkCommand, 0, "late"});
        if (queued && (dropped || gone)) ++queuedAfterGone;
        if (!queued) dropped = true;
        if (!queued && gone) ++droppedAfterGone;
      }
    });
    int handled = 0;
    loop->Run([&](const LoopMessage&) {
      if (++handled == 3) loop->Quit();
    });
    EXPECT_FALSE(loop->Post({LoopMessageType::Close, 0, {}}));  // ended, though not yet gone
    loop.reset();
    loopGone = true;
    racer.join();
    EXPECT_EQ(queuedAfterGone.load(), 0) << "round " << round;
    EXPECT_GE(handled, 3);
  }
  EXPECT_FALSE(LoopPoster().Post({LoopMessageType::Close, 0, {}}));
}

}  // namespace
