#include <gtest/gtest.h>

#include <algorithm>

#include "video/sync_pattern.h"
#include "video/win32/gdi_pattern_canvas_win32.h"

namespace {

CanvasColor PixelAt(const PatternCanvas& canvas, int32_t x, int32_t y) {
  const uint8_t* p = canvas.Pixels() + static_cast<size_t>(y) * canvas.Stride() + static_cast<size_t>(x) * 4;
  return static_cast<CanvasColor>(p[2]) | (static_cast<CanvasColor>(p[1]) << 8) |
         (static_cast<CanvasColor>(p[0]) << 16);
}

class GdiPatternCanvasTest : public testing::Test {
 protected:
  void SetUp() override {
    CanvasStyle style;
    style.fillColors = {kFlashColor, kPatternBackgroundColor, kBarColor};
    style.textColor = kPatternTextColor;
    style.textHeight = kPatternTextHeight;
    ASSERT_TRUE(canvas_.Open(kPatternWidth, kPatternHeight, style));
    ASSERT_NE(canvas_.Pixels(), nullptr);
    ASSERT_EQ(canvas_.Stride(), kPatternWidth * 4);
  }
  GdiPatternCanvas canvas_;
};

TEST_F(GdiPatternCanvasTest, FlashFillsEveryPixelWhite) {
  canvas_.FillRect({0, 0, kPatternWidth, kPatternHeight}, kPatternBackgroundColor);
  canvas_.FillRect({0, 0, kPatternWidth, kPatternHeight}, kFlashColor);
  canvas_.Flush();
  for (int32_t y = 0; y < kPatternHeight; ++y) {
    for (int32_t x = 0; x < kPatternWidth; ++x) ASSERT_EQ(PixelAt(canvas_, x, y), kFlashColor) << x << "," << y;
  }
}

TEST_F(GdiPatternCanvasTest, DarkFrameHasBackgroundBarAndTextInItsRectangle) {
  const int32_t left = BarLeft(1);
  canvas_.FillRect({0, 0, kPatternWidth, kPatternHeight}, kPatternBackgroundColor);
  canvas_.FillRect({left, kBarTop, left + kBarWidth, kBarBottom}, kBarColor);
  canvas_.DrawCenteredText(PatternText(1), kPatternTextRect);
  canvas_.Flush();

  // Bytes are B, G, R: the background 0x291712 is red 18, green 23, blue 41.
  const uint8_t* p = canvas_.Pixels();
  EXPECT_EQ(p[0], 41);
  EXPECT_EQ(p[1], 23);
  EXPECT_EQ(p[2], 18);
  EXPECT_EQ(PixelAt(canvas_, left - 1, 930), kPatternBackgroundColor);
  EXPECT_EQ(PixelAt(canvas_, left, kBarTop), kBarColor);
  EXPECT_EQ(PixelAt(canvas_, left + kBarWidth - 1, kBarBottom - 1), kBarColor);
  EXPECT_EQ(PixelAt(canvas_, left + kBarWidth, 930), kPatternBackgroundColor);
  EXPECT_EQ(PixelAt(canvas_, left, kBarBottom), kPatternBackgroundColor);

  int32_t textLeft = kPatternWidth, textRight = -1, textTop = kPatternHeight, textBottom = -1;
  int bright = 0;
  for (int32_t y = 0; y < kPatternHeight; ++y) {
    for (int32_t x = 0; x < kPatternWidth; ++x) {
      const CanvasColor c = PixelAt(canvas_, x, y);
      if (c == kPatternBackgroundColor || c == kBarColor) continue;
      textLeft = std::min(textLeft, x);
      textRight = std::max(textRight, x + 1);
      textTop = std::min(textTop, y);
      textBottom = std::max(textBottom, y + 1);
      if ((c & 0xFF) >= 0xE0 && ((c >> 8) & 0xFF) >= 0xE0 && ((c >> 16) & 0xFF) >= 0xE0) ++bright;
    }
  }
  ASSERT_GE(textRight, 0) << "no text was drawn";
  EXPECT_GT(bright, 1000);  // solid strokes in the light text colour
  EXPECT_GE(textTop, kPatternTextRect.top);
  EXPECT_LE(textBottom, kPatternTextRect.bottom);
  EXPECT_GT(textBottom - textTop, 60);  // a 120-pixel font, not the DC's small default
  EXPECT_NEAR((textLeft + textRight) / 2.0, kPatternWidth / 2.0, 16);
  EXPECT_NEAR((textTop + textBottom) / 2.0, (kPatternTextRect.top + kPatternTextRect.bottom) / 2.0, 24);
}

TEST_F(GdiPatternCanvasTest, ClosedCanvasHasNoPixelsAndIgnoresDrawing) {
  canvas_.Close();
  EXPECT_EQ(canvas_.Pixels(), nullptr);
  canvas_.FillRect({0, 0, 10, 10}, kFlashColor);
  canvas_.DrawCenteredText(u"x", {0, 0, 10, 10});
  canvas_.Close();
  EXPECT_EQ(canvas_.Pixels(), nullptr);
}

}  // namespace
