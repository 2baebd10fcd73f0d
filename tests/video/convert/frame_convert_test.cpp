#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/video/convert/bt709_reference.h"
#include "tests/video/convert/convert_test_images.h"
#include "video/convert/cpu_features.h"
#include "video/convert/frame_convert.h"
#include "video/convert/frame_convert_versions.h"
#include "video/convert/halve_to_nv12.h"
#include "video/convert/scale_bgra.h"

namespace {

// Solid patches of the colours a screen shows: primaries and secondaries, the 75 % bars, skin
// tones and greys.
struct Patch {
  const char* name;
  uint8_t r, g, b;
};
constexpr Patch kPatches[] = {
    {"white", 255, 255, 255},      {"black", 0, 0, 0},
    {"grey 50 %", 128, 128, 128},  {"grey 25 %", 64, 64, 64},
    {"grey 75 %", 191, 191, 191},  {"near black", 1, 1, 1},
    {"near white", 254, 254, 254}, {"red", 255, 0, 0},
    {"green", 0, 255, 0},          {"blue", 0, 0, 255},
    {"cyan", 0, 255, 255},         {"magenta", 255, 0, 255},
    {"yellow", 255, 255, 0},       {"75 % yellow", 191, 191, 0},
    {"75 % cyan", 0, 191, 191},    {"75 % green", 0, 191, 0},
    {"75 % magenta", 191, 0, 191}, {"75 % red", 191, 0, 0},
    {"75 % blue", 0, 0, 191},      {"light skin", 205, 150, 125},
    {"medium skin", 198, 134, 66}, {"dark skin", 141, 85, 36},
};

// A way a picture reaches the encoder: from a source of srcW x srcH to NV12 of w x h.
struct ConversionPath {
  const char* name;
  int srcW, srcH, w, h;
  void (*convert)(const uint8_t* src, int srcW, int srcH, uint8_t* nv12, int w, int h);
  bool (*supported)();
};

bool Always() { return true; }

void Plain(const uint8_t* src, int srcW, int srcH, uint8_t* nv12, int, int) {
  ConvertToNV12Plain(src, srcW * 4, srcW, srcH, nv12);
}
void Ssse3(const uint8_t* src, int srcW, int srcH, uint8_t* nv12, int, int) {
  ConvertToNV12Ssse3(src, srcW * 4, srcW, srcH, nv12);
}
void Avx2(const uint8_t* src, int srcW, int srcH, uint8_t* nv12, int, int) {
  ConvertToNV12Avx2(src, srcW * 4, srcW, srcH, nv12);
}
void Dispatched(const uint8_t* src, int srcW, int srcH, uint8_t* nv12, int, int) {
  ConvertToNV12(src, srcW * 4, srcW, srcH, nv12);
}
void ScaledThenConverted(const uint8_t* src, int srcW, int srcH, uint8_t* nv12, int w, int h) {
  std::vector<uint8_t> scaled(static_cast<size_t>(w) * h * 4);
  ScaleBgra(src, srcW * 4, srcW, srcH, scaled.data(), w, h);
  ConvertToNV12(scaled.data(), w * 4, w, h, nv12);
}
void Halved(const uint8_t* src, int srcW, int, uint8_t* nv12, int w, int h) {
  std::vector<uint8_t> band(HalvingBandBytes(w, h));
  ScaleScratch scratch;
  HalveToNV12(src, srcW * 4, w, h, band.data(), scratch, nv12);
}

// 70 columns: whole SIMD steps and a column tail in every version.
constexpr ConversionPath kPaths[] = {
    {"plain", 70, 6, 70, 6, Plain, Always},
    {"ssse3", 70, 6, 70, 6, Ssse3, CpuHasSsse3},
    {"avx2", 70, 6, 70, 6, Avx2, CpuHasAvx2},
    {"dispatched", 70, 6, 70, 6, Dispatched, Always},
    {"odd size", 67, 5, 67, 5, Dispatched, Always},
    {"bilinear scaling", 101, 9, 70, 6, ScaledThenConverted, Always},
    {"exact halving", 140, 12, 70, 6, Halved, Always},
};

// Greys get no chroma at all, and no patch is more than a step off the exact BT.709 value, in
// every path to the encoder.
TEST(ConvertToNV12, PatchesAreWithinAStepOfExactBt709AndGreysHaveNoChroma) {
  for (const ConversionPath& path : kPaths) {
    if (!path.supported()) continue;
    for (const Patch& patch : kPatches) {
      SCOPED_TRACE(std::string(path.name) + ", " + patch.name);
      const std::vector<uint8_t> image = SolidImage(path.srcW, path.srcH, patch.b, patch.g, patch.r);
      std::vector<uint8_t> nv12(Nv12FrameBytes(path.w, path.h), 0xAA);
      path.convert(image.data(), path.srcW, path.srcH, nv12.data(), path.w, path.h);
      const Bt709 exact = ExactBt709(patch.r, patch.g, patch.b);
      const bool grey = patch.r == patch.g && patch.g == patch.b;
      for (int i = 0; i < path.w * path.h; ++i) ASSERT_NEAR(nv12[static_cast<size_t>(i)], exact.y, 1.0) << "Y " << i;
      // An odd last column or row has no chroma of its own.
      const uint8_t* uv = nv12.data() + static_cast<size_t>(path.w) * path.h;
      for (int row = 0; row < path.h / 2; ++row) {
        for (int k = 0; k < path.w / 2; ++k) {
          const uint8_t u = uv[static_cast<size_t>(row) * path.w + 2 * k];
          const uint8_t v = uv[static_cast<size_t>(row) * path.w + 2 * k + 1];
          ASSERT_NEAR(u, exact.u, 1.0) << "U of pair " << k << ", row " << row;
          ASSERT_NEAR(v, exact.v, 1.0) << "V of pair " << k << ", row " << row;
          if (grey) {
            ASSERT_TRUE(u == 128 && v == 128) << "U " << int(u) << ", V " << int(v);
          }
        }
      }
    }
  }
}

using ConvertVersion = void (*)(const uint8_t*, int, int, int, uint8_t*);

void SetPixel(std::vector<uint8_t>& image, int stride, int x, int y, uint8_t b, uint8_t g, uint8_t r) {
  uint8_t* p = image.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
  p[0] = b;
  p[1] = g;
  p[2] = r;
  p[3] = 0x5A;  // X must not matter
}

// Two 2x2 blocks side by side, red then blue, and two blocks of a white and black mix below:
// each value must land at its own place in the planes, the blue pair takes in the red column
// left of it, and padding between source rows must be skipped.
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
  // Red, then red + 3 blue: (450 x 765 - 103 x 255 + 2048) >> 12 = 78 and
  // (-41 x 765 + 450 x 255 + 2048) >> 12 = 20; the mix below is grey, of no chroma at all.
  const std::vector<uint8_t> expectedUV = {102, 240, 206, 148, 128, 128, 128, 128};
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
  EXPECT_EQ(chroma, (std::vector<uint8_t>{102, 240, 102, 240, 0xEE}));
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
      // Each column's two rows averaged, rounding halves up; then 1, 2, 1 over the column on
      // the left (the pair's own first one at the picture's edge), the pair's first and second.
      auto mean = [&](int column, int ch) { return (at(column, y, ch) + at(column, y + 1, ch) + 1) / 2; };
      int sum[3] = {0, 0, 0};
      for (int ch = 0; ch < 3; ++ch) sum[ch] = mean(x > 0 ? x - 1 : x, ch) + 2 * mean(x, ch) + mean(x + 1, ch);
      const size_t k = static_cast<size_t>(y / 2) * width + static_cast<size_t>(x);
      uv[k] = clamp(((450 * sum[0] - 347 * sum[1] - 103 * sum[2] + 2048) >> 12) + 128);
      uv[k + 1] = clamp(((-41 * sum[0] - 409 * sum[1] + 450 * sum[2] + 2048) >> 12) + 128);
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

// Chroma sits on the even column of each pair, as H.264 assumes when a stream says nothing:
// a one-pixel line of colour on grey moves the chroma samples around it symmetrically about
// its own column, with sample k at column 2k. Lines at both edges of a SIMD step, at the
// picture's edge and in the column tail, in every version.
TEST(ConvertToNV12, ChromaOfAThinLineIsCentredOnItsColumn) {
  constexpr int kW = 80, kH = 2;
  const ConvertVersion versions[] = {ConvertToNV12Plain, ConvertToNV12Ssse3, ConvertToNV12Avx2};
  for (const ConvertVersion convert : versions) {
    for (const int column : {0, 1, 30, 31, 32, 33, 63, 64, 75}) {
      SCOPED_TRACE(column);
      std::vector<uint8_t> image = SolidImage(kW, kH, 128, 128, 128);
      for (int y = 0; y < kH; ++y) SetPixel(image, kW * 4, column, y, 40, 60, 230);
      std::vector<uint8_t> nv12(Nv12FrameBytes(kW, kH));
      convert(image.data(), kW * 4, kW, kH, nv12.data());
      double weight = 0, moment = 0;
      for (int k = 0; k < kW / 2; ++k) {
        const int deviation = nv12[static_cast<size_t>(kW * kH + 2 * k + 1)] - 128;
        weight += deviation;
        moment += deviation * 2.0 * k;
      }
      ASSERT_GT(weight, 0);
      EXPECT_DOUBLE_EQ(moment / weight, column);
    }
  }
}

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

INSTANTIATE_TEST_SUITE_P(Versions, ConvertVersionMatchesPlain,
                         ::testing::Values(VersionCase{"Ssse3", ConvertToNV12Ssse3, CpuHasSsse3},
                                           VersionCase{"Avx2", ConvertToNV12Avx2, CpuHasAvx2},
                                           VersionCase{"Dispatched", ConvertToNV12, Always}),
                         [](const ::testing::TestParamInfo<VersionCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
