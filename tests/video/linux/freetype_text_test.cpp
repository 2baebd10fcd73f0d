#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "video/linux/freetype_text_linux.h"
#include "video/memory_canvas.h"
#include "video/sync_pattern.h"

namespace {

constexpr CanvasColor kBackground = 0x291712;

CanvasColor PixelAt(const PatternCanvas& canvas, int32_t x, int32_t y) {
  const uint8_t* p = canvas.Pixels() + static_cast<size_t>(y) * canvas.Stride() + static_cast<size_t>(x) * 4;
  return static_cast<CanvasColor>(p[2]) | (static_cast<CanvasColor>(p[1]) << 8) |
         (static_cast<CanvasColor>(p[0]) << 16);
}

CanvasStyle PatternStyle() {
  CanvasStyle style;
  style.fillColors = {kFlashColor, kPatternBackgroundColor, kBarColor};
  style.textColor = kPatternTextColor;
  style.textHeight = kPatternTextHeight;
  return style;
}

struct Box {
  int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int fullCoverage = 0;
};

// Where the canvas differs from the background, and how many pixels carry the text colour itself.
Box TextBox(const PatternCanvas& canvas) {
  Box box;
  for (int32_t y = 0; y < kPatternHeight; ++y) {
    for (int32_t x = 0; x < kPatternWidth; ++x) {
      const CanvasColor c = PixelAt(canvas, x, y);
      if (c == kBackground) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x + 1);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y + 1);
      if (c == kPatternTextColor) ++box.fullCoverage;
    }
  }
  return box;
}

TEST(FreeTypeText, DrawsTheLineCentredAtTheCharacterHeight) {
  if (access(kPatternFontPath, R_OK) != 0) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  MemoryCanvas canvas(std::make_unique<FreeTypeText>());
  ASSERT_TRUE(canvas.Open(kPatternWidth, kPatternHeight, PatternStyle()));
  canvas.FillRect({0, 0, kPatternWidth, kPatternHeight}, kBackground);
  canvas.DrawCenteredText(u"SYNC TEST  0.01", kPatternTextRect);

  const Box box = TextBox(canvas);
  ASSERT_GE(box.right, 0) << "no text was drawn";
  EXPECT_GT(box.fullCoverage, 1000);  // solid strokes in exactly 0xF2F2F2
  EXPECT_GE(box.top, kPatternTextRect.top);
  EXPECT_LE(box.bottom, kPatternTextRect.bottom);
  // Capitals of a 120-pixel face stand about 0.73 em high; a wrong size shows here.
  EXPECT_GT(box.bottom - box.top, 80);
  EXPECT_LT(box.bottom - box.top, 100);
  EXPECT_GT(box.right - box.left, 700);
  // Centred both ways, up to the side bearings of the first and last glyph.
  EXPECT_NEAR((box.left + box.right) / 2.0, kPatternWidth / 2.0, 12);
  EXPECT_NEAR((box.top + box.bottom) / 2.0, (kPatternTextRect.top + kPatternTextRect.bottom) / 2.0, 20);
}

TEST(FreeTypeText, MissingFontDrawsNoText) {
  MemoryCanvas canvas(std::make_unique<FreeTypeText>("/nonexistent/font.ttf"));
  ASSERT_TRUE(canvas.Open(kPatternWidth, kPatternHeight, PatternStyle()));
  canvas.FillRect({0, 0, kPatternWidth, kPatternHeight}, kBackground);
  canvas.DrawCenteredText(u"SYNC TEST  0.01", kPatternTextRect);
  EXPECT_LT(TextBox(canvas).right, 0);
}

}  // namespace
