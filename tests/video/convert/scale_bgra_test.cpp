#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/video/convert/convert_test_images.h"
#include "video/convert/cpu_features.h"
#include "video/convert/scale_bgra.h"
#include "video/convert/scale_bgra_taps.h"
#include "video/convert/scale_bgra_versions.h"

namespace {

// The bilinear rule written out directly, columns weighted first, for comparison with the
// library's vertical-first loops.
std::vector<uint8_t> ReferenceBilinear(const std::vector<uint8_t>& src, int stride, int sw, int sh, int dw, int dh) {
  auto tap = [](int i, int srcSize, int dstSize) {
    const double s = (i + 0.5) * srcSize / dstSize - 0.5;
    int index = static_cast<int>(std::floor(s));
    double f = s - index;
    if (index < 0) {
      index = 0;
      f = 0.0;
    }
    if (index >= srcSize - 1) {
      index = srcSize - 2;
      f = 1.0;
    }
    return std::pair<int, int>(index, static_cast<int>(f * 256));
  };
  std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * 4);
  for (int i = 0; i < dh; ++i) {
    const auto [r, wy] = tap(i, sh, dh);
    for (int j = 0; j < dw; ++j) {
      const auto [c, wx] = tap(j, sw, dw);
      auto p = [&](int row, int col, int ch) {
        return static_cast<int>(src[static_cast<size_t>(row) * stride + static_cast<size_t>(col) * 4 + ch]);
      };
      for (int ch = 0; ch < 3; ++ch) {
        const int top = p(r, c, ch) * (256 - wx) + p(r, c + 1, ch) * wx;
        const int bottom = p(r + 1, c, ch) * (256 - wx) + p(r + 1, c + 1, ch) * wx;
        dst[(static_cast<size_t>(i) * dw + j) * 4 + ch] =
            static_cast<uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
      }
      dst[(static_cast<size_t>(i) * dw + j) * 4 + 3] = 255;
    }
  }
  return dst;
}

std::vector<uint8_t> ScalePlain(const std::vector<uint8_t>& src, int stride, int sw, int sh, int dw, int dh) {
  std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * 4, 0x11);
  ScaleScratch scratch;
  ScaleBgraPlain(src.data(), stride, sw, sh, dst.data(), dw, dh, scratch);
  return dst;
}

TEST(ScaleBgra, BilinearFollowsTheColumnFirstRule) {
  const int cases[][4] = {{1365, 767, 1364, 766}, {37, 23, 20, 11}, {20, 11, 37, 23},
                          {2560, 96, 1920, 72},   {9, 9, 2, 3},     {3, 2, 7, 2}};
  for (const auto& c : cases) {
    const int stride = c[0] * 4 + 8;
    const std::vector<uint8_t> src = RandomImage(stride, c[1], static_cast<uint32_t>(c[0]), false);
    ASSERT_EQ(ScalePlain(src, stride, c[0], c[1], c[2], c[3]), ReferenceBilinear(src, stride, c[0], c[1], c[2], c[3]))
        << c[0] << "x" << c[1] << " -> " << c[2] << "x" << c[3];
  }
}

// 1365 -> 1364 is not a halving and goes bilinear. Its last column lies at source position
// 1363.9996: the pair (1363, 1364) with weight trunc(0.9996 x 256) = 255, so the last source
// column and row are read, not a position past them.
TEST(ScaleBgra, OneLessPixelReadsTheLastPairAtItsEnd) {
  const scale_bgra::BilinearTap first = scale_bgra::ComputeTap(0, 1365, 1364);
  EXPECT_EQ(first.index, 0);
  EXPECT_EQ(first.weight, 0);
  const scale_bgra::BilinearTap lastColumn = scale_bgra::ComputeTap(1363, 1365, 1364);
  EXPECT_EQ(lastColumn.index, 1363);
  EXPECT_EQ(lastColumn.weight, 255);
  const scale_bgra::BilinearTap lastRow = scale_bgra::ComputeTap(765, 767, 766);
  EXPECT_EQ(lastRow.index, 765);
  EXPECT_EQ(lastRow.weight, 255);
}

// Past the last source centre the last pair is used with weight 256: the last column and row
// alone, never the sample beyond them.
TEST(ScaleBgra, PositionsPastTheEndUseTheLastSampleInFull) {
  const scale_bgra::BilinearTap tap = scale_bgra::ComputeTap(7, 4, 8);  // at 3.25 of 0..3
  EXPECT_EQ(tap.index, 2);
  EXPECT_EQ(tap.weight, 256);
  const scale_bgra::BilinearTap before = scale_bgra::ComputeTap(0, 4, 8);  // at -0.25
  EXPECT_EQ(before.index, 0);
  EXPECT_EQ(before.weight, 0);

  constexpr int kSw = 4, kSh = 3, kDw = 8, kDh = 6;
  std::vector<uint8_t> src = RandomImage(kSw * 4, kSh, 5, false);
  uint8_t* corner = src.data() + (static_cast<size_t>(kSh) * kSw - 1) * 4;
  corner[0] = 1;
  corner[1] = 2;
  corner[2] = 3;
  std::vector<uint8_t> dst(static_cast<size_t>(kDw) * kDh * 4);
  ScaleBgra(src.data(), kSw * 4, kSw, kSh, dst.data(), kDw, kDh);
  const uint8_t* out = dst.data() + (static_cast<size_t>(kDh) * kDw - 1) * 4;
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 255}));
}

TEST(ScaleBgra, HalvingTakesTheRoundedMeanOfEachByte) {
  // One 2x2 block per destination pixel; X is averaged like the colours.
  const std::vector<uint8_t> src = {
      0, 1, 255, 10, 1, 1, 255, 11, 100, 0, 0, 0, 100, 0, 0, 0,
      1, 0, 254, 12, 0, 1, 255, 13, 101, 0, 0, 0, 102, 3, 0, 0,
  };
  std::vector<uint8_t> dst(8, 0);
  ScaleBgra(src.data(), 16, 4, 2, dst.data(), 2, 1);
  // (0+1+1+0+2)/4 = 1, (1+1+0+1+2)/4 = 1, (255+255+254+255+2)/4 = 255, (10+11+12+13+2)/4 = 12;
  // (100+100+101+102+2)/4 = 101, (0+0+0+3+2)/4 = 1.
  EXPECT_EQ(dst, (std::vector<uint8_t>{1, 1, 255, 12, 101, 1, 0, 0}));
}

TEST(ScaleBgra, HalvingMatchesTheMeanOnALargeFrame) {
  constexpr int kDw = 77, kDh = 13;
  const int stride = 2 * kDw * 4 + 4;
  const std::vector<uint8_t> src = RandomImage(stride, 2 * kDh, 9, false);
  const std::vector<uint8_t> dst = ScalePlain(src, stride, 2 * kDw, 2 * kDh, kDw, kDh);
  for (int y = 0; y < kDh; ++y) {
    for (int x = 0; x < kDw; ++x) {
      for (int ch = 0; ch < 4; ++ch) {
        auto p = [&](int dy, int dx) {
          return src[static_cast<size_t>(2 * y + dy) * stride + static_cast<size_t>(2 * x + dx) * 4 + ch];
        };
        const int mean = (p(0, 0) + p(0, 1) + p(1, 0) + p(1, 1) + 2) >> 2;
        ASSERT_EQ(dst[(static_cast<size_t>(y) * kDw + x) * 4 + ch], mean) << x << "," << y;
      }
    }
  }
}

// A one-pixel-wide or -high source has no second sample: it must be repeated, not read
// from outside the picture.
TEST(ScaleBgra, SingleSourceColumnOrRowIsRepeated) {
  const std::vector<uint8_t> column = {10, 20, 30, 0, 50, 60, 70, 0};  // 1 x 2
  std::vector<uint8_t> dst(3 * 2 * 4);
  ScaleBgra(column.data(), 4, 1, 2, dst.data(), 3, 2);
  EXPECT_EQ(dst, (std::vector<uint8_t>{10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255,
                                       50, 60, 70, 255, 50, 60, 70, 255, 50, 60, 70, 255}));
  const std::vector<uint8_t> row = {10, 20, 30, 0, 50, 60, 70, 0};  // 2 x 1
  std::vector<uint8_t> dst2(2 * 3 * 4);
  ScaleBgra(row.data(), 8, 2, 1, dst2.data(), 2, 3);
  EXPECT_EQ(dst2, (std::vector<uint8_t>{10, 20, 30, 255, 50, 60, 70, 255, 10, 20, 30, 255,
                                        50, 60, 70, 255, 10, 20, 30, 255, 50, 60, 70, 255}));
}

using ScaleVersion = void (*)(const uint8_t*, int, int, int, uint8_t*, int, int, ScaleScratch&);

struct VersionCase {
  const char* name;
  ScaleVersion scale;
  bool (*supported)();
};

// Names the version in failure messages instead of its bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class ScaleVersionMatchesPlain : public ::testing::TestWithParam<VersionCase> {
 protected:
  void SetUp() override {
    if (!GetParam().supported()) GTEST_SKIP() << GetParam().name << " not supported here";
  }

  static void ExpectSame(ScaleVersion scale, int sw, int sh, int dw, int dh, bool extremes) {
    const int stride = sw * 4 + 12;
    const std::vector<uint8_t> src = RandomImage(stride, sh, static_cast<uint32_t>(sw * 31 + sh * 17 + dw), extremes);
    const std::vector<uint8_t> expected = ScalePlain(src, stride, sw, sh, dw, dh);
    std::vector<uint8_t> actual(expected.size(), 0x11);
    ScaleScratch scratch;
    scale(src.data(), stride, sw, sh, actual.data(), dw, dh, scratch);
    ASSERT_EQ(actual, expected) << sw << "x" << sh << " -> " << dw << "x" << dh
                                << (extremes ? " extremes" : " random");
  }
};

TEST_P(ScaleVersionMatchesPlain, HalvingOnOddAndEvenSizes) {
  const int sizes[][2] = {{1, 1}, {3, 2}, {4, 1}, {7, 5}, {8, 8}, {9, 3}, {17, 4}, {33, 7}};
  for (const auto& s : sizes) {
    for (bool extremes : {false, true}) {
      ExpectSame(GetParam().scale, 2 * s[0], 2 * s[1], s[0], s[1], extremes);
    }
  }
}

TEST_P(ScaleVersionMatchesPlain, BilinearOnOddAndEvenSizes) {
  // 27 x 27 -> 9 x 9 puts every destination row and column exactly on a source one (weight 0),
  // which the SIMD vertical passes handle apart from rows whose weights fit in bytes.
  const int cases[][4] = {{1365, 767, 1364, 766}, {5, 3, 4, 2},     {17, 9, 9, 5},
                          {100, 50, 37, 19},      {13, 7, 31, 15},  {1, 1, 9, 9},
                          {64, 36, 48, 27},       {35, 20, 33, 18}, {27, 27, 9, 9}};
  for (const auto& c : cases) {
    for (bool extremes : {false, true}) ExpectSame(GetParam().scale, c[0], c[1], c[2], c[3], extremes);
  }
}

TEST_P(ScaleVersionMatchesPlain, FullFramesToFullHd) {
  ExpectSame(GetParam().scale, 3840, 2160, 1920, 1080, false);
  ExpectSame(GetParam().scale, 2560, 1440, 1920, 1080, false);
}

bool Always() { return true; }

INSTANTIATE_TEST_SUITE_P(Versions, ScaleVersionMatchesPlain,
                         ::testing::Values(VersionCase{"Ssse3", ScaleBgraSsse3, CpuHasSsse3},
                                           VersionCase{"Avx2", ScaleBgraAvx2, CpuHasAvx2},
                                           VersionCase{"Dispatched", ScaleBgra, Always}),
                         [](const ::testing::TestParamInfo<VersionCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
