#include <gtest/gtest.h>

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

}  // namespace
