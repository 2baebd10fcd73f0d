// The pointer shapes of desktop duplication drawn into the canvas: each kind's rule per pixel,
// clipping at every edge, and a shape too short for its size left out.
#include "video/pointer_shape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kScreen = 0xAA336699u;  // X, R, G, B: what lies under the pointer

// A 3 x 2 canvas of kScreen.
struct Canvas {
  static constexpr int32_t kWidth = 3;
  static constexpr int32_t kHeight = 2;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight, kScreen);
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(pixels.data()); }
};

// A 2 x 2 colour shape (B, G, R, A per pixel), rows padded to 12 bytes.
PointerShape ColourShape(PointerShapeKind kind, const uint32_t (&argb)[4]) {
  PointerShape shape;
  shape.kind = kind;
  shape.width = 2;
  shape.height = 2;
  shape.pitch = 12;
  shape.bits.assign(24, 0x5A);
  for (int i = 0; i < 4; ++i) std::memcpy(&shape.bits[(i / 2) * 12 + (i % 2) * 4], &argb[i], 4);
  return shape;
}

TEST(PointerShape, EachKindDrawsAsTheScreenShowsIt) {
  // Monochrome 2 x 2: AND rows 10 and 01, then XOR rows 00 and 11 (most significant bit first,
  // rows 4 bytes apart): transparent, black; white, inverted.
  PointerShape mono;
  mono.kind = PointerShapeKind::Monochrome;
  mono.width = 2;
  mono.height = 2;
  mono.pitch = 4;
  mono.bits = {0x80, 0, 0, 0, 0x40, 0, 0, 0, 0x00, 0, 0, 0, 0xC0, 0, 0, 0};
  struct Case {
    const char* name;
    PointerShape shape;
    std::vector<uint32_t> expected;  // the canvas, row by row
  };
  const Case cases[] = {
      {"monochrome", mono, {kScreen, 0xAA000000u, kScreen, 0xAAFFFFFFu, 0xAACC9966u, kScreen}},
      // Opaque, clear and half-covering pixels: source alpha over the screen.
      {"colour",
       ColourShape(PointerShapeKind::Color, {0xFF102030u, 0x00FFFFFFu, 0x80FFFFFFu, 0x80000000u}),
       {0xAA102030u, kScreen, kScreen, 0xAA99B3CCu, 0xAA19334Cu, kScreen}},
      // Mask 0 replaces the screen with the colour, mask 0xFF XORs the two.
      {"masked colour",
       ColourShape(PointerShapeKind::MaskedColor, {0x00102030u, 0xFF000000u, 0xFFFFFFFFu, 0xFF0F0F0Fu}),
       {0xAA102030u, kScreen, kScreen, 0xAACC9966u, 0xAA3C6996u, kScreen}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    DrawPointerShape(c.shape, 0, 0, canvas.Bytes(), Canvas::kWidth, Canvas::kHeight);
    EXPECT_EQ(canvas.pixels, c.expected);
  }
}

TEST(PointerShape, ClippedAtEveryEdge) {
  const PointerShape shape =
      ColourShape(PointerShapeKind::Color, {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u});
  struct Case {
    int32_t left;
    int32_t top;
    std::vector<uint32_t> expected;
  };
  const uint32_t s = kScreen;
  const Case cases[] = {
      {-1, -1, {0xAA000004u, s, s, s, s, s}},
      {2, 1, {s, s, s, s, s, 0xAA000001u}},
      {1, -1, {s, 0xAA000003u, 0xAA000004u, s, s, s}},
      {3, 0, {s, s, s, s, s, s}},  // beyond the right edge
      {-2, 0, {s, s, s, s, s, s}},
      {0, 2, {s, s, s, s, s, s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top);
    Canvas canvas;
    DrawPointerShape(shape, c.left, c.top, canvas.Bytes(), Canvas::kWidth, Canvas::kHeight);
    EXPECT_EQ(canvas.pixels, c.expected);
  }

  // A monochrome shape whose bits hold its AND mask but not its XOR mask is left out.
  PointerShape shortMono;
  shortMono.kind = PointerShapeKind::Monochrome;
  shortMono.width = 2;
  shortMono.height = 2;
  shortMono.pitch = 4;
  shortMono.bits = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
  Canvas canvas;
  DrawPointerShape(shortMono, 0, 0, canvas.Bytes(), Canvas::kWidth, Canvas::kHeight);
  EXPECT_EQ(canvas.pixels, std::vector<uint32_t>(6, kScreen));
}

}  // namespace
