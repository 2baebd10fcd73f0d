// The integer formulas of the NV12 conversion for one pixel and one chroma sample in their
// direct form, used for the SIMD versions' column tails and for odd last columns and rows. The
// portable loop (frame_convert.cpp) computes the same values in 16-bit lanes.
#pragma once

#include <cstddef>
#include <cstdint>

// Everything here has internal linkage on purpose: the SIMD files are compiled for other
// instruction sets, and a shared inline copy from one of them could be picked by the linker
// for the portable code too, running AVX2 instructions on a processor without them.
namespace frame_convert {
namespace {

// BT.709 limited range with 8-bit weights: (16 B + 157 G + 47 R + 16 * 256 + 128) >> 8, which
// lies in 16..235 for every input, so it needs no clamping.
constexpr int kYB = 16;
constexpr int kYG = 157;
constexpr int kYR = 47;
constexpr int kYOffset = 16 * 256 + 128;

// Chroma sits where a stream that says nothing of it puts it, H.264's default: midway between
// the two rows of a pair and on the left (even) column of each column pair. Each column's two
// rows are averaged first, rounding halves up (as pavgb does); a block's sums are then the
// [1 2 1] filter over its left neighbour column, its even and its odd column,
//   S = mean(2k - 1) + 2 mean(2k) + mean(2k + 1),
// four times the filtered mean, at most 1020. The first block has no left neighbour: its even
// column stands in for it, as if the picture's first column went on to the left.
//
// The BT.709 limited-range weights, 1024 times those of a mean (so a shift by 12 for S), each
// set rounded so that it sums to zero: a grey (B = G = R) gets exactly 128. The result rounds
// to the nearest, (w . S + 2048) >> 12: within 0.62 of the exact value for any solid colour,
// the means' rounding adding at most 0.22 where the columns differ.
constexpr int kUB = 450;
constexpr int kUG = -347;
constexpr int kUR = -103;
constexpr int kVB = -41;
constexpr int kVG = -409;
constexpr int kVR = 450;
static_assert(kUB + kUG + kUR == 0 && kVB + kVG + kVR == 0, "a grey must have no chroma");
constexpr int kChromaShift = 12;
constexpr int kChromaRound = 1 << (kChromaShift - 1);
constexpr int kChromaOffset = 128;

inline uint8_t LumaOf(const uint8_t* bgrx) {
  return static_cast<uint8_t>((kYB * bgrx[0] + kYG * bgrx[1] + kYR * bgrx[2] + kYOffset) >> 8);
}

inline uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Right shift of a negative value is arithmetic on every compiler we build with, and C++20
// makes it so by definition.
inline uint8_t ChromaU(int sb, int sg, int sr) {
  return ClampByte(((kUB * sb + kUG * sg + kUR * sr + kChromaRound) >> kChromaShift) + kChromaOffset);
}
inline uint8_t ChromaV(int sb, int sg, int sr) {
  return ClampByte(((kVB * sb + kVG * sg + kVR * sr + kChromaRound) >> kChromaShift) + kChromaOffset);
}

// The rounded mean of channel ch of pixel x over the two rows.
inline int ColumnMean(const uint8_t* row0, const uint8_t* row1, int x, int ch) {
  return (row0[4 * x + ch] + row1[4 * x + ch] + 1) >> 1;
}

// The sum S of channel ch for column pair k.
inline int BlockSum(const uint8_t* row0, const uint8_t* row1, int k, int ch) {
  const int left = k > 0 ? 2 * k - 1 : 0;
  return ColumnMean(row0, row1, left, ch) + 2 * ColumnMean(row0, row1, 2 * k, ch) +
         ColumnMean(row0, row1, 2 * k + 1, ch);
}

// Luma of pixels [from, to) of one row. The weighted sum is below 65536, so it is formed in
// 16 bits, which lets the compiler use 8 lanes of 16-bit multiplies for the portable build.
inline void LumaRow(const uint8_t* __restrict src, uint8_t* __restrict dstY, int from, int to) {
  for (int x = from; x < to; ++x) {
    const uint8_t* p = src + 4 * x;
    const uint16_t sum = static_cast<uint16_t>(kYB * p[0] + kYG * p[1] + kYR * p[2] + kYOffset);
    dstY[x] = static_cast<uint8_t>(sum >> 8);
  }
}

// U, V of column pairs [fromPair, toPair) of the row pair (row0, row1).
inline void ChromaRow(const uint8_t* __restrict row0, const uint8_t* __restrict row1, uint8_t* __restrict dstUV,
                      int fromPair, int toPair) {
  for (int k = fromPair; k < toPair; ++k) {
    const int sb = BlockSum(row0, row1, k, 0);
    const int sg = BlockSum(row0, row1, k, 1);
    const int sr = BlockSum(row0, row1, k, 2);
    dstUV[2 * k] = ChromaU(sb, sg, sr);
    dstUV[2 * k + 1] = ChromaV(sb, sg, sr);
  }
}

// Walks the frame two rows at a time; rowPair(row0, row1, y0, y1, uv, width) writes the luma
// of both rows and the chroma of their width / 2 column pairs. An odd last row has no
// partner and gets luma only: a chroma row for it would lie past the frame's bytes.
template <typename RowPair>
void ConvertFrame(const uint8_t* src, int srcStride, int width, int height, uint8_t* planeY, uint8_t* planeUV,
                  RowPair rowPair) {
  if (width <= 0 || height <= 0) return;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::ptrdiff_t stride = srcStride;
  int i = 0;
  for (; i + 1 < height; i += 2) {
    const uint8_t* row0 = src + stride * i;
    rowPair(row0, row0 + stride, planeY + w * i, planeY + w * (i + 1), planeUV + w * (i / 2), width);
  }
  if (i < height) LumaRow(src + stride * i, planeY + w * i, 0, width);
}

}  // namespace
}  // namespace frame_convert
