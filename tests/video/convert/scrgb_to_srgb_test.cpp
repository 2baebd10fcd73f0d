// An HDR desktop's linear scRGB values as sRGB bytes at the output's SDR white level, and the
// copy of a float image into the canvas: channel order, turns, and nothing read past a row.
#include "video/convert/scrgb_to_srgb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(ScrgbToSrgb, KnownValuesAtAWhiteLevel) {
  struct Case {
    uint16_t half;
    float value;     // what the half holds, for the reader
    float sdrWhite;  // SDR white in scRGB: nits / 80
    uint8_t expected;
  };
  const Case cases[] = {
      // 80 nits: scRGB is the linear SDR value itself.
      {0x3C00, 1.0f, 1.0f, 255},
      {0x3800, 0.5f, 1.0f, 188},  // sRGB of linear 0.5 is 0.7354
      {0x1419, 0.001f, 1.0f, 3},  // the straight segment: 12.92 x 0.001 = 0.0129
      {0x0000, 0.0f, 1.0f, 0},
      // 200 nits (SDRWhiteLevel 2500): SDR white is 2.5; twice as bright as white is still white.
      {0x4100, 2.5f, 2.5f, 255},
      {0x3D00, 1.25f, 2.5f, 188},  // linear 0.5 again
      {0x3733, 0.45f, 2.5f, 118},  // linear 0.18, mid grey: sRGB 0.4613
      {0x3C00, 1.0f, 2.5f, 170},   // linear 0.4: a 1.0 desktop white is no longer full scale
      {0x4500, 5.0f, 2.5f, 255},
      // Outside sRGB or not a number.
      {0xBC00, -1.0f, 2.5f, 0},
      {0x7C00, INFINITY, 2.5f, 255},
      {0x7E00, NAN, 2.5f, 0},
  };
  ScrgbToSrgb convert;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    convert.SetSdrWhite(c.sdrWhite);
    EXPECT_EQ(convert.SdrWhite(), c.sdrWhite);
    EXPECT_EQ(convert.Encode(c.half), c.expected);
  }
  // An unknown level is taken as 80 nits.
  convert.SetSdrWhite(0.0f);
  EXPECT_EQ(convert.SdrWhite(), 1.0f);
  EXPECT_EQ(convert.Encode(0x3C00), 255);
}

// A 2 x 1 float image, R, G and B distinct in each pixel, each row padded with bytes that
// would show if read (0x3C00 = 1.0, white).
TEST(ScrgbToSrgb, CopyWritesBgrxTurnedAndClipped) {
  const uint16_t pixels[] = {0x3800, 0x1419, 0x0000, 0x3C00,   // R 0.5, G 0.001, B 0
                             0x0000, 0x3C00, 0x3800, 0x3C00,   // R 0, G 1, B 0.5
                             0x3C00, 0x3C00, 0x3C00, 0x3C00};  // padding
  std::vector<uint8_t> source(sizeof pixels);
  std::memcpy(source.data(), pixels, sizeof pixels);
  const size_t pitch = 24;
  const uint32_t first = 0xFFBC0300u;  // X 255, R 188, G 3, B 0
  const uint32_t second = 0xFF00FFBCu;
  constexpr uint32_t kKept = 0x11111111u;
  struct Case {
    int32_t turns;
    int32_t width;
    int32_t height;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {0, 2, 1, {first, second}}, {0, 3, 2, {first, second, kKept, kKept, kKept, kKept}},  // the rest is left alone
      {1, 1, 2, {first, second}},                       // a quarter clockwise: left is top
      {3, 1, 2, {second, first}}, {2, 1, 1, {second}},  // clipped to the destination
  };
  ScrgbToSrgb convert;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turns);
    std::vector<uint32_t> destination(static_cast<size_t>(c.width) * c.height, kKept);
    convert.CopyRotated(source.data(), pitch, 2, 1, c.turns, reinterpret_cast<uint8_t*>(destination.data()), c.width,
                        c.height);
    EXPECT_EQ(destination, c.expected);
  }
}

}  // namespace
