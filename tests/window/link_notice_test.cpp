// What the status line and the log say of a link that holds the picture back.
#include "window/link_notice.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkNotice, SaysTheRateTheLinkAllowsOrThatNotEvenTheSoundFits) {
  EXPECT_EQ(LinkNotice(LinkVerdict::kCarriesAll, 10000000), "");
  EXPECT_EQ(LinkNotice(LinkVerdict::kLimitsPicture, 4000000), "Slow Wi-Fi: the picture is sent at 4 Mbit/s");
  EXPECT_EQ(LinkNotice(LinkVerdict::kLimitsPicture, 2473500), "Slow Wi-Fi: the picture is sent at 2.5 Mbit/s");
  EXPECT_EQ(LinkNotice(LinkVerdict::kCannotCarrySound, 250000),
            "Wi-Fi too slow even for the sound (about 3.5 Mbit/s)");
}

// To a tenth as the stats line's %.1f rounds, so that the line and the notice agree.
TEST(LinkNotice, MegabitsToATenth) {
  const struct {
    uint32_t bits;
    const char* text;
  } cases[] = {{10000000, "10"}, {9960000, "10"}, {9940000, "9.9"}, {773500, "0.8"}, {250000, "0.2"}, {49999, "0"}};
  for (const auto& c : cases) EXPECT_EQ(MegabitText(c.bits), c.text) << c.bits;
}

}  // namespace
