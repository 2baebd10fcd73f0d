// The X server's 32-bit millisecond event times on the process clock, across the wrap.
#include "video/x11/server_time_x11.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerTime, MillisecondsBecomeTheMiddleOfTheirMillisecondOrNothing) {
  constexpr double kWrap = 4294967.296;  // seconds in 2^32 ms
  struct Case {
    const char* what;
    uint32_t serverMs;
    double now;
    double expected;  // 0: not ours to date
  };
  const Case cases[] = {
      {"2 ms behind", 1000010u, 1000.0123, 1000.0105},
      {"in our millisecond", 1000012u, 1000.0123, 1000.0123},  // the middle would be after now
      {"a millisecond ahead", 1000013u, 1000.0123, 1000.0123},
      {"further ahead", 1000018u, 1000.0123, 0.0},
      {"older than the limit", 997000u, 1000.0123, 0.0},
      {"the server before the wrap, we after", 4294967290u, kWrap + 0.2045, kWrap - 0.0055},
      {"both after the second wrap", 8u, 2 * kWrap + 0.0105, 2 * kWrap + 0.0085},
      {"no clock yet", 0u, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ServerTimeSeconds(c.serverMs, c.now), c.expected, 1e-6) << c.what;
  }
}

}  // namespace
