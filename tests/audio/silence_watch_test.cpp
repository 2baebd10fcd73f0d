#include <gtest/gtest.h>

#include <cmath>

#include "audio/silence_watch.h"

namespace {

TEST(SilenceWatch, LongOnlyAfterThirtySecondsWithNothingAboveMinusSixty) {
  SilenceWatch watch;
  watch.Reset(10.0);
  EXPECT_FALSE(watch.Observe(40.0, 0.0f));  // exactly 30 s is not yet more than 30 s
  EXPECT_FALSE(watch.Long());
  EXPECT_TRUE(watch.Observe(40.01, kSilencePeak));  // at the threshold is still silence
  EXPECT_TRUE(watch.Long());
  EXPECT_FALSE(watch.Observe(41.0, std::nanf("")));  // no change: NaN is no sound
  EXPECT_TRUE(watch.Observe(42.0, 0.0011f));         // sound ends it at once
  EXPECT_FALSE(watch.Long());
  EXPECT_FALSE(watch.Observe(71.9, 0.0f));
  EXPECT_TRUE(watch.Observe(72.1, 0.0f));  // counted from that sound
  watch.Reset(80.0);                       // a new period starts afresh
  EXPECT_FALSE(watch.Long());
  EXPECT_FALSE(watch.Observe(109.0, 0.0f));
}

}  // namespace
