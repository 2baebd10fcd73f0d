#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/video/convert/convert_test_images.h"
#include "video/convert/frame_convert.h"
#include "video/convert/halve_to_nv12.h"
#include "video/convert/scale_bgra.h"

namespace {

// The banded pass must give the bytes of halving the whole picture and then converting it,
// whatever the number of bands and the last band's height: sizes below, at and across the
// band height, odd widths and heights, and source rows with padding.
TEST(HalveToNV12, GivesTheBytesOfHalvingThenConverting) {
  const int sizes[][2] = {{1920, 1080},
                          {2, 2},
                          {7, 5},
                          {33, kHalvingBandRows},
                          {16, kHalvingBandRows + 1},
                          {100, 3 * kHalvingBandRows + 2},
                          {65, 2 * kHalvingBandRows - 1}};
  for (const auto& size : sizes) {
    const int dw = size[0], dh = size[1];
    for (int padding : {0, 36}) {
      const int stride = dw * 2 * 4 + padding;
      const std::vector<uint8_t> src = RandomImage(stride, dh * 2, static_cast<uint32_t>(dw * 31 + dh), false);
      std::vector<uint8_t> half(static_cast<size_t>(dw) * dh * 4);
      ScaleBgra(src.data(), stride, dw * 2, dh * 2, half.data(), dw, dh);
      std::vector<uint8_t> expected(Nv12FrameBytes(dw, dh) + 8, 0xC3);
      ConvertToNV12(half.data(), dw * 4, dw, dh, expected.data());

      std::vector<uint8_t> band(HalvingBandBytes(dw, dh) + 8, 0x5A);
      std::vector<uint8_t> actual(Nv12FrameBytes(dw, dh) + 8, 0xC3);
      ScaleScratch scratch;
      HalveToNV12(src.data(), stride, dw, dh, band.data(), scratch, actual.data());
      ASSERT_EQ(actual, expected) << dw << "x" << dh << " padding " << padding;
      EXPECT_EQ(band.back(), 0x5A) << "wrote past the band buffer";
    }
  }
}

}  // namespace
