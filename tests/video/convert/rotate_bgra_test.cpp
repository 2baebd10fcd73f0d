// Turning a BGRX picture by quarter turns: where each source pixel lands, what is clipped and
// what is left alone, and that nothing is read past a row's pitch (run under the sanitizers).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "video/convert/rotate_bgra.h"

namespace {

constexpr uint32_t kKept = 0x11111111u;

// A 3 x 2 source whose pixels name their place, rows padded past their pixels with bytes
// that must never be copied.
struct Source {
  static constexpr int32_t kWidth = 3;
  static constexpr int32_t kHeight = 2;
  static constexpr size_t kPitch = kWidth * 4 + 4;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kPitch * kHeight, 0xEE);
  Source() {
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const uint32_t p = At(x, y);
        std::memcpy(&bytes[y * kPitch + x * 4], &p, 4);
      }
    }
  }
  static uint32_t At(int32_t x, int32_t y) { return 0xFF000000u | (static_cast<uint32_t>(y) << 8) | x; }
};

std::vector<uint32_t> Turn(int32_t turns, int32_t width, int32_t height) {
  const Source source;
  std::vector<uint32_t> destination(static_cast<size_t>(width) * height, kKept);
  CopyBgraRotated(source.bytes.data(), Source::kPitch, Source::kWidth, Source::kHeight, turns,
                  reinterpret_cast<uint8_t*>(destination.data()), width, height);
  return destination;
}

TEST(RotateBgra, EachTurnPutsEveryPixelInItsPlace) {
  const uint32_t a = Source::At(0, 0), b = Source::At(1, 0), c = Source::At(2, 0);
  const uint32_t d = Source::At(0, 1), e = Source::At(1, 1), f = Source::At(2, 1);
  // Source:  a b c
  //          d e f
  struct Case {
    int32_t turns;
    int32_t width;
    int32_t height;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {0, 3, 2, {a, b, c, d, e, f}}, {1, 2, 3, {d, a, e, b, f, c}},  {2, 3, 2, {f, e, d, c, b, a}},
      {3, 2, 3, {c, f, b, e, a, d}}, {-1, 2, 3, {c, f, b, e, a, d}}, {5, 2, 3, {d, a, e, b, f, c}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.turns);
    EXPECT_EQ(Turn(k.turns, k.width, k.height), k.expected);
  }
}

TEST(RotateBgra, OnlyTheOverlapIsWritten) {
  const uint32_t a = Source::At(0, 0), d = Source::At(0, 1), e = Source::At(1, 1);
  // A destination larger than the turned picture keeps its own pixels outside it.
  EXPECT_EQ(Turn(1, 3, 4), (std::vector<uint32_t>{d, a, kKept, e, Source::At(1, 0), kKept, Source::At(2, 1),
                                                  Source::At(2, 0), kKept, kKept, kKept, kKept}));
  // A smaller one takes the top-left part of the turned picture.
  EXPECT_EQ(Turn(1, 1, 2), (std::vector<uint32_t>{d, e}));
  EXPECT_EQ(Turn(0, 2, 1), (std::vector<uint32_t>{a, Source::At(1, 0)}));
}

}  // namespace
