#include <gtest/gtest.h>

#include "window/layout.h"

namespace {

std::vector<int> R(const PixelRect& r) { return {r.left, r.top, r.right, r.bottom}; }
std::vector<int> C(const ControlPlace& c) { return {c.x, c.y, c.width, c.height}; }

TEST(MulDivRound, RoundsHalfAwayFromZero) {
  EXPECT_EQ(MulDivRound(18, 120, 96), 23);  // 22.5
  EXPECT_EQ(MulDivRound(-18, 120, 96), -23);
  EXPECT_EQ(MulDivRound(18, -120, 96), -23);
  EXPECT_EQ(MulDivRound(70, 120, 96), 88);  // 87.5
  EXPECT_EQ(MulDivRound(13, 120, 96), 16);  // 16.25
  EXPECT_EQ(MulDivRound(1, 1, 0), -1);
  EXPECT_EQ(MulDivRound(100000000, 120, 96), 125000000);  // the product needs 64 bits
}

// The address line uses the band under the footer, and at every scale ends inside the window.
TEST(Layout, AddressLineUnderTheFooterInsideTheWindow) {
  for (const uint32_t dpi : {96u, 120u, 144u, 168u, 192u, 288u}) {
    const WindowLayout l = ComputeLayout(dpi);
    EXPECT_GE(l.addressLine.top, l.footerArea.bottom) << dpi;
    EXPECT_LE(l.addressLine.bottom, ScaleDip(kClientHeightDip, dpi)) << dpi;
    EXPECT_EQ(l.addressLine.left, l.footerArea.left) << dpi;
    EXPECT_EQ(l.addressLine.right, l.footerArea.right) << dpi;
  }
}

struct LayoutCase {
  uint32_t dpi;
  std::vector<int> statusCard, statusInner, screenCard, meterArea, takeCard, footerArea;
  std::vector<int> picker, sound, pattern, take;
};

class LayoutAtDpi : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutAtDpi, RectanglesAndControls) {
  const LayoutCase& c = GetParam();
  const WindowLayout l = ComputeLayout(c.dpi);
  EXPECT_EQ(R(l.statusCard), c.statusCard);
  EXPECT_EQ(R(l.statusInner), c.statusInner);
  EXPECT_EQ(R(l.screenCard), c.screenCard);
  EXPECT_EQ(R(l.meterArea), c.meterArea);
  EXPECT_EQ(R(l.takeCard), c.takeCard);
  EXPECT_EQ(R(l.footerArea), c.footerArea);
  EXPECT_EQ(C(l.displayPicker), c.picker);
  EXPECT_EQ(C(l.soundCheck), c.sound);
  EXPECT_EQ(C(l.patternCheck), c.pattern);
  EXPECT_EQ(C(l.takeButton), c.take);
}

// 120 DPI: s(18)=23 (22.5 up), s(10)=13 (12.5 up), s(70)=88, s(150)=188, s(82)=103, s(440)=550.
// Each term is rounded alone: ScreenCard's bottom is 223+188=411 where s(328) would be 410,
// and the picker is 504-103=401 wide where s(322) would be 403.
// 144 DPI: every s(v) is 1.5 v rounded, s(18)=27, s(12)=18, s(10)=15, s(70)=105.
INSTANTIATE_TEST_SUITE_P(Dpi, LayoutAtDpi,
                         ::testing::Values(LayoutCase{96,
                                                      {18, 96, 422, 166},
                                                      {30, 106, 410, 160},
                                                      {18, 178, 422, 328},
                                                      {30, 284, 410, 318},
                                                      {18, 340, 422, 432},
                                                      {18, 442, 422, 486},
                                                      {88, 190, 322, 200},
                                                      {30, 224, 380, 22},
                                                      {30, 250, 380, 22},
                                                      {30, 352, 380, 42}},
                                           LayoutCase{120,
                                                      {23, 120, 527, 208},
                                                      {38, 133, 512, 200},
                                                      {23, 223, 527, 411},
                                                      {38, 356, 512, 398},
                                                      {23, 426, 527, 541},
                                                      {23, 554, 527, 609},
                                                      {111, 238, 401, 250},
                                                      {38, 281, 474, 28},
                                                      {38, 313, 474, 28},
                                                      {38, 441, 474, 53}},
                                           LayoutCase{144,
                                                      {27, 144, 633, 249},
                                                      {45, 159, 615, 240},
                                                      {27, 267, 633, 492},
                                                      {45, 426, 615, 477},
                                                      {27, 510, 633, 648},
                                                      {27, 663, 633, 729},
                                                      {132, 285, 483, 300},
                                                      {45, 336, 570, 33},
                                                      {45, 375, 570, 33},
                                                      {45, 528, 570, 63}}));

}  // namespace
