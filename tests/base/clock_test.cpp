#include <gtest/gtest.h>

#include <cstdint>

#include "base/clock.h"

namespace {

TEST(Clock, SplitsWholeSecondsFromTheRemainder) {
  EXPECT_DOUBLE_EQ(CounterToSeconds(25000000, 10000000), 2.5);
  EXPECT_DOUBLE_EQ(CounterToSeconds(0, 3), 0.0);
  // 100 days of uptime at 10 MHz: whole seconds plus the remainder over the frequency.
  const int64_t frequency = 10000000;
  const int64_t counter = int64_t{8640000} * frequency + 1234567;
  EXPECT_EQ(CounterToSeconds(counter, frequency), 8640000.0 + 1234567.0 / 10000000.0);
}

TEST(Clock, MonotonicSecondsNeverGoesBack) {
  double last = MonotonicSeconds();
  for (int i = 0; i < 1000; ++i) {
    const double now = MonotonicSeconds();
    ASSERT_GE(now, last);
    last = now;
  }
  EXPECT_DOUBLE_EQ(RawCounterToSeconds(CounterFrequency() * 3), 3.0);
}

}  // namespace
