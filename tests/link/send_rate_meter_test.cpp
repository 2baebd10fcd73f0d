// The rate the phone's connection takes bytes at while packets wait for it.
#include "link/send_rate_meter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Pieces of bytes every interval for a while, as a writer hands them over.
void Feed(SendRateMeter& meter, double bitsPerSecond, double seconds, double interval = 0.01) {
  for (double t = 0.0; t < seconds; t += interval) {
    meter.Add(static_cast<size_t>(bitsPerSecond * interval / 8.0), interval);
  }
}

TEST(SendRateMeterTest, FollowsTheLinkWithinASecondOfWaitingTime) {
  SendRateMeter meter;
  EXPECT_FALSE(meter.Known());
  // A first piece into an idle connection: at once, into free buffer space.
  meter.Add(64 * 1024, 0.0001);
  EXPECT_FALSE(meter.Known());
  Feed(meter, 40e6, 2.0);
  EXPECT_TRUE(meter.Known());
  EXPECT_NEAR(meter.BitsPerSecond(), 40e6, 0.02 * 40e6);

  // The link drops to 4 Mbit/s: half a second of such time later the figure is its own.
  Feed(meter, 4e6, 0.25);
  EXPECT_GT(meter.BitsPerSecond(), 15e6);
  Feed(meter, 4e6, 0.3);
  EXPECT_NEAR(meter.BitsPerSecond(), 4e6, 0.02 * 4e6);
  // One slow piece (a wait of 50 ms for 1 kB) moves it by a tenth at most.
  meter.Add(1000, 0.05);
  EXPECT_GT(meter.BitsPerSecond(), 0.9 * 4e6 * 0.9);

  // A phone that stops reading: waits that time out with nothing taken. One long wait
  // counts over all the time it took.
  meter.Add(0, 0.2);
  EXPECT_LT(meter.BitsPerSecond(), 0.5 * 4e6);
  EXPECT_GT(meter.BitsPerSecond(), 0.2 * 4e6);
  meter.Add(0, 0.5);
  EXPECT_EQ(meter.BitsPerSecond(), 0.0);
}

TEST(SendRateMeterTest, TimeReadOutOfOrderCountsAsNone) {
  SendRateMeter meter;
  Feed(meter, 8e6, 1.0);
  const double before = meter.BitsPerSecond();
  meter.Add(0, -0.5);
  meter.Add(0, NAN);
  EXPECT_DOUBLE_EQ(meter.BitsPerSecond(), before);
  EXPECT_TRUE(std::isfinite(meter.BitsPerSecond()));
}

}  // namespace
