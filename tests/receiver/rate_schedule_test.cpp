// The receiver's stand-in for a slow link: the schedule it reads, and a reading that never
// outruns it.
#include "tools/receiver/rate_schedule.h"

#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"

namespace {

TEST(RateSchedule, ParsesRatesAndPhasesAndRefusesAnythingElse) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {{"40:10,6:20,40", true}, {"6", true},       {"40:10,6:20,40:5", true}, {"", false},
                        {"40:10,", false},       {"40,6:2", false}, {"0:10,6", false},         {"40:-1,6", false},
                        {"40:x,6", false},       {"abc", false}};
  for (const Case& c : cases) {
    RateSchedule schedule;
    EXPECT_EQ(schedule.Parse(c.text), c.valid) << c.text;
    EXPECT_EQ(schedule.Empty(), !c.valid) << c.text;
  }
  RateSchedule schedule;
  ASSERT_TRUE(schedule.Parse("40:10,6:20,40"));
  schedule.Start(100);
  EXPECT_EQ(schedule.RateAt(100), 40e6);
  EXPECT_EQ(schedule.RateAt(109.9), 40e6);
  EXPECT_EQ(schedule.RateAt(110), 6e6);
  EXPECT_EQ(schedule.RateAt(129.9), 6e6);
  EXPECT_EQ(schedule.RateAt(130), 40e6);
  EXPECT_EQ(schedule.RateAt(1000), 40e6);
}

// Whatever the reader asks for, a megabyte at 16 Mbit/s takes at least its time less the
// bucket's 16 KiB, and comes in reads of at most what was asked.
TEST(RateSchedule, ReadingNeverOutrunsTheRate) {
  RateSchedule schedule;
  ASSERT_TRUE(schedule.Parse("16"));
  constexpr size_t kTotal = 1000000;
  const double start = MonotonicSeconds();
  schedule.Start(start);
  size_t read = 0;
  while (read < kTotal) {
    const size_t allowed = schedule.Allow(65536);
    ASSERT_GE(allowed, 1u);
    ASSERT_LE(allowed, 65536u);
    schedule.Spend(allowed);
    read += allowed;
  }
  EXPECT_GE(MonotonicSeconds() - start, (kTotal - 16 * 1024) * 8 / 16e6);
}

}  // namespace
