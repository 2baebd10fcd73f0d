// The dating of packets from a stream without trustworthy capture times.
#include "audio/stream_clock.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kFrames = 480;  // 10 ms at 48 kHz
constexpr double kBlock = 0.010;

TEST(StreamClock, SteadyStreamFollowsFrameForFrameAndNeverGoesBack) {
  struct Case {
    const char* what;
    double measuredOffset;  // of the second packet, from where the first one ends
    double latestOffset;    // the second packet's ceiling, from the same point
    bool expectPredicted;   // dated where the first one ends (up to the pull)
  };
  const Case cases[] = {
      {"jitter is smoothed", 0.003, 1.0, true},
      {"a jump forward is taken as is", 0.050, 1.0, false},
      {"a jump back beyond the resync bound keeps the order", -0.030, 1.0, false},
      {"a ceiling below the last date keeps the order", 0.0, -0.020, false},
  };
  for (const Case& c : cases) {
    StreamClock clock;
    clock.SetRate(48000);
    const double first = clock.Date(100.0, 100.0, kFrames);
    const double second = clock.Date(first + kBlock + c.measuredOffset, first + kBlock + c.latestOffset, kFrames);
    EXPECT_GT(second, first) << c.what;
    if (c.expectPredicted) {
      EXPECT_NEAR(second, first + kBlock, 0.001) << c.what;
    }
  }
}

TEST(StreamClock, NoDateIsLaterThanItsCeilingWhileTheOrderAllows) {
  StreamClock clock;
  clock.SetRate(48000);
  double date = clock.Date(100.0, 100.0, kFrames);
  for (int i = 1; i < 50; ++i) {
    const double ceiling = 100.0 + i * kBlock - 0.002;  // the packets reach us 2 ms early
    const double next = clock.Date(100.0 + i * kBlock, ceiling, kFrames);
    EXPECT_LE(next, ceiling);
    EXPECT_GT(next, date);
    date = next;
  }
}

}  // namespace
