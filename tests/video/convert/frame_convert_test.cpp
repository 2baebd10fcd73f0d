#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/video/convert/convert_test_images.h"
#include "video/convert/cpu_features.h"
#include "video/convert/frame_convert.h"
#include "video/convert/frame_convert_versions.h"

namespace {

struct ColourCase {
  const char* name;
  uint8_t b, g, r;
  uint8_t y, u, v;
};

class SolidColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(SolidColour, GivesItsLimitedRangeValues) {
  const ColourCase& c = GetParam();
  constexpr int kW = 6, kH = 4;
  const std::vector<uint8_t> image = SolidImage(kW, kH, c.b, c.g, c.r);
  std::vector<uint8_t> nv12(Nv12FrameBytes(kW, kH), 0xAA);
  ConvertToNV12(image.data(), kW * 4, kW, kH, nv12.data());
  for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(nv12[static_cast<size_t>(i)], c.y) << "Y " << i;
  for (size_t i = kW * kH; i < nv12.size(); i += 2) {
    ASSERT_EQ(nv12[i], c.u) << "U at " << i;
    ASSERT_EQ(nv12[i + 1], c.v) << "V at " << i;
  }
}

// White's chroma sums round toward minus infinity, so U is 127, not 128. Yellow and cyan give
// the smallest U and V of all (-115260 >> 10 = -113 and -114240 >> 10 = -112), the far end
// of the ranges the versions rely on to skip the clamp.
INSTANTIATE_TEST_SUITE_P(
    Colours, SolidColour,
    ::testing::Values(ColourCase{"white", 255, 255, 255, 235, 127, 128}, ColourCase{"black", 0, 0, 0, 16, 128, 128},
                      ColourCase{"red", 0, 0, 255, 63, 102, 239}, ColourCase{"blue", 255, 0, 0, 32, 239, 118},
                      ColourCase{"green", 0, 255, 0, 172, 41, 26}, ColourCase{"yellow", 0, 255, 255, 219, 15, 137},
                      ColourCase{"cyan", 255, 255, 0, 188, 152, 16},
                      ColourCase{"magenta", 255, 0, 255, 79, 213, 229}),
    [](const ::testing::TestParamInfo<ColourCase>& param) { return std::string(param.param.name); });

void SetPixel(std::vector<uint8_t>& image, int stride, int x, int y, uint8_t b, uint8_t g, uint8_t r) {
  uint8_t* p = image.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
  p[0] = b;
  p[1] = g;
  p[2] = r;
  p[3] = 0x5A;  // X must not matter
}

// Two 2x2 blocks side by side, red then blue, and one block of a white and black mix below:
// each value must land at its own place in the planes, and padding between source rows
// must be skipped.
TEST(ConvertToNV12, PlacesLumaAndChromaOfEachBlock) {
  constexpr int kW = 4, kH = 4, kStride = kW * 4 + 12;
  std::vector<uint8_t> image(static_cast<size_t>(kStride) * kH, 0x77);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) SetPixel(image, kStride, x, y, 0, 0, 255);
    for (int x = 2; x < 4; ++x) SetPixel(image, kStride, x, y, 255, 0, 0);
  }
  // Lower half: white on the top-left pixel of each block, black elsewhere.
  for (int y = 2; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t v = (y == 2 && x % 2 == 0) ? 255 : 0;
      SetPixel(image, kStride, x, y, v, v, v);
    }
  }
  std::vector<uint8_t> nv12(Nv12FrameBytes(kW, kH));
  ConvertToNV12Plain(image.data(), kStride, kW, kH, nv12.data());
  const std::vector<uint8_t> expectedY = {63, 63, 32, 32, 63, 63, 32, 32, 235, 16, 235, 16, 16, 16, 16, 16};
  // Grey mean 255 / 4: (112 - 87 - 26) x 255 >> 10 = -1 and (112 - 102 - 10) x 255 >> 10 = 0.
  const std::vector<uint8_t> expectedUV = {102, 239, 239, 118, 127, 128, 127, 128};
  EXPECT_EQ(std::vector<uint8_t>(nv12.begin(), nv12.begin() + kW * kH), expectedY);
  EXPECT_EQ(std::vector<uint8_t>(nv12.begin() + kW * kH, nv12.end()), expectedUV);
}

// An odd last column and row get luma only and nothing is written past the frame's bytes.
TEST(ConvertToNV12, OddSizeStaysInsideTheFrame) {
  constexpr int kW = 5, kH = 3;
  const std::vector<uint8_t> image = SolidImage(kW, kH, 0, 0, 255);
  const size_t frame = Nv12FrameBytes(kW, kH);
  ASSERT_EQ(frame, 22u);
  std::vector<uint8_t> nv12(frame + 16, 0xEE);
  ConvertToNV12(image.data(), kW * 4, kW, kH, nv12.data());
  for (int i = 0; i < kW * kH; ++i) EXPECT_EQ(nv12[static_cast<size_t>(i)], 63) << i;
  // One chroma row of two column pairs; the fifth byte of the row is not ours.
  const std::vector<uint8_t> chroma(nv12.begin() + kW * kH, nv12.begin() + kW * kH + 5);
  EXPECT_EQ(chroma, (std::vector<uint8_t>{102, 239, 102, 239, 0xEE}));
  for (size_t i = kW * kH + 5; i < nv12.size(); ++i) EXPECT_EQ(nv12[i], 0xEE) << i;
}

// The conversion rule written out directly in 32-bit arithmetic with its clamp, for
// comparison with the portable version's 16-bit loop.
std::vector<uint8_t> ReferenceNV12(const std::vector<uint8_t>& src, int stride, int width, int height) {
  std::vector<uint8_t> out(Nv12FrameBytes(width, height) + 8, 0xC3);
  auto at = [&](int x, int y, int ch) -> int {
    return src[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4 + ch];
  };
  auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out[static_cast<size_t>(y) * width + x] =
          static_cast<uint8_t>((16 * at(x, y, 0) + 157 * at(x, y, 1) + 47 * at(x, y, 2) + 4224) >> 8);
    }
  }
  uint8_t* uv = out.data() + static_cast<size_t>(width) * height;
  for (int y = 0; y + 1 < height; y += 2) {
    for (int x = 0; x + 1 < width; x += 2) {
      int sum[3] = {0, 0, 0};
      for (int ch = 0; ch < 3; ++ch) {
        sum[ch] = at(x, y, ch) + at(x + 1, y, ch) + at(x, y + 1, ch) + at(x + 1, y + 1, ch);
      }
      const size_t k = static_cast<size_t>(y / 2) * width + static_cast<size_t>(x);
      uv[k] = clamp(((112 * sum[0] - 26 * sum[2] - 87 * sum[1]) >> 10) + 128);
      uv[k + 1] = clamp(((112 * sum[2] - 102 * sum[1] - 10 * sum[0]) >> 10) + 128);
    }
  }
  return out;
}

// Random bytes reach every sum; 0/255 bytes reach the extreme sums of every channel mix. A
// rounding slip of one in a sum shows in about one block in a thousand, hence the large case.
TEST(ConvertToNV12, PlainFollowsTheRuleOnRandomPictures) {
  const int sizes[][2] = {{1, 1}, {2, 2}, {5, 3}, {16, 2}, {33, 9}, {127, 11}, {640, 48}};
  for (const auto& sz : sizes) {
    for (bool extremes : {false, true}) {
      const int stride = sz[0] * 4 + 8;
      const std::vector<uint8_t> image =
          RandomImage(stride, sz[1], static_cast<uint32_t>(sz[0] * 131 + sz[1]), extremes);
      std::vector<uint8_t> actual(Nv12FrameBytes(sz[0], sz[1]) + 8, 0xC3);
      ConvertToNV12Plain(image.data(), stride, sz[0], sz[1], actual.data());
      ASSERT_EQ(actual, ReferenceNV12(image, stride, sz[0], sz[1]))
          << sz[0] << "x" << sz[1] << (extremes ? " extremes" : " random");
    }
  }
}

using ConvertVersion = void (*)(const uint8_t*, int, int, int, uint8_t*);

struct VersionCase {
  const char* name;
  ConvertVersion convert;
  bool (*supported)();
};

// Names the version in failure messages instead of its bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class ConvertVersionMatchesPlain : public ::testing::TestWithParam<VersionCase> {
 protected:
  void SetUp() override {
    if (!GetParam().supported()) GTEST_SKIP() << GetParam().name << " not supported here";
  }

  static void ExpectSame(ConvertVersion convert, int width, int height, int stride, bool extremes) {
    const std::vector<uint8_t> image =
        RandomImage(stride, height, static_cast<uint32_t>(width * 7919 + height), extremes);
    const size_t frame = Nv12FrameBytes(width, height);
    std::vector<uint8_t> expected(frame + 8, 0xC3);
    std::vector<uint8_t> actual(frame + 8, 0xC3);
    ConvertToNV12Plain(image.data(), stride, width, height, expected.data());
    convert(image.data(), stride, width, height, actual.data());
    ASSERT_EQ(actual, expected) << width << "x" << height << " stride " << stride
                                << (extremes ? " extremes" : " random");
  }
};

TEST_P(ConvertVersionMatchesPlain, OnOddAndEvenSizesAndTails) {
  const int sizes[][2] = {{1, 1},  {2, 2},  {3, 3},  {15, 7}, {16, 2},  {17, 5},  {31, 3},
                          {32, 4}, {33, 9}, {47, 6}, {63, 2}, {64, 64}, {65, 33}, {127, 11}};
  for (const auto& s : sizes) {
    for (bool extremes : {false, true}) {
      ExpectSame(GetParam().convert, s[0], s[1], s[0] * 4, extremes);
      ExpectSame(GetParam().convert, s[0], s[1], s[0] * 4 + 20, extremes);
    }
  }
}

TEST_P(ConvertVersionMatchesPlain, OnAFullHdFrame) {
  ExpectSame(GetParam().convert, 1920, 1080, 1920 * 4, false);
  ExpectSame(GetParam().convert, 1920, 1080, 1920 * 4, true);
}

bool Always() { return true; }

INSTANTIATE_TEST_SUITE_P(Versions, ConvertVersionMatchesPlain,
                         ::testing::Values(VersionCase{"Ssse3", ConvertToNV12Ssse3, CpuHasSsse3},
                                           VersionCase{"Avx2", ConvertToNV12Avx2, CpuHasAvx2},
                                           VersionCase{"Dispatched", ConvertToNV12, Always}),
                         [](const ::testing::TestParamInfo<VersionCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
