// Row loops of ScaleBgra shared by every version: the portable kernels, also used for the
// tails of the SIMD versions, and the frame walks that call a version's row kernels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/convert/scale_bgra_taps.h"

// Everything here has internal linkage on purpose: the SIMD files are compiled for other
// instruction sets, and a shared inline copy from one of them could be picked by the linker
// for the portable code too, running AVX2 instructions on a processor without them.
namespace scale_bgra {
namespace {

constexpr int kRound16 = 1 << 15;

// Destination pixels [from, to) of one halved row from source rows r0 and r1: the rounded
// mean of each 2x2 block, byte by byte.
inline void HalveRow(const uint8_t* __restrict r0, const uint8_t* __restrict r1, uint8_t* __restrict dst, int from,
                     int to) {
  for (int x = from; x < to; ++x) {
    const uint8_t* a = r0 + 8 * x;
    const uint8_t* b = r1 + 8 * x;
    for (int ch = 0; ch < 4; ++ch) {
      const uint16_t sum = static_cast<uint16_t>(a[ch] + a[ch + 4] + b[ch] + b[ch + 4] + 2);
      dst[4 * x + ch] = static_cast<uint8_t>(sum >> 2);
    }
  }
}

// The SIMD versions keep the vertical sums XOR 0x8000, that is minus 32768 as signed 16-bit
// values, which pmaddwd can multiply; the portable version keeps them plain (flip 0).
constexpr uint16_t kSignedSums = 0x8000;

// A version may also store each vertical sum plus 128 (carry kCarriedRound): the column
// weights add up to 256, so the horizontal pass then receives its rounding term 32768 with
// the sums and needs no add of its own. 255 x 256 + 128 still fits 16 bits.
constexpr int kCarriedRound = kRound16 / kWeightOne;

// Vertical pass, bytes [from, to) of a row: r0 x (256 - wy) + r1 x wy, at most 255 x 256,
// so exact in 16 bits; stored plus carry, XOR flip.
inline void VerticalRow(const uint8_t* __restrict r0, const uint8_t* __restrict r1, int wy, uint16_t* __restrict sums,
                        int from, int to, uint16_t flip, int carry) {
  const int w0 = kWeightOne - wy;
  for (int b = from; b < to; ++b) {
    sums[b] = static_cast<uint16_t>((r0[b] * w0 + r1[b] * wy + carry) ^ flip);
  }
}

// Horizontal pass, destination pixels [from, to): the column pair's sums weighted and
// rounded, (top x (256 - wx) + bottom x wx + 32768) >> 16 regrouped; X is 255. flip and
// carry are those the sums were stored with.
inline void HorizontalRow(const uint16_t* sums, const BilinearTables& t, uint8_t* dst, int from, int to,
                          uint16_t flip, int carry) {
  const int32_t* columnIndex = t.columnIndex;
  const int32_t* columnWeight = t.columnWeight;
  const int round = kRound16 - carry * kWeightOne;
  for (int j = from; j < to; ++j) {
    const uint16_t* a = sums + 4 * columnIndex[j];
    const int w0 = columnWeight[j] & 0xffff;
    const int w1 = columnWeight[j] >> 16;
    for (int ch = 0; ch < 3; ++ch) {
      const int left = a[ch] ^ flip;
      const int right = a[4 + ch] ^ flip;
      dst[4 * j + ch] = static_cast<uint8_t>((left * w0 + right * w1 + round) >> 16);
    }
    dst[4 * j + 3] = 255;
  }
}

// halveRow(r0, r1, dst, dstWidth) for each destination row.
template <typename HalveRowFn>
void HalveFrame(const uint8_t* src, int srcStride, uint8_t* dst, int dstWidth, int dstHeight, HalveRowFn halveRow) {
  const ptrdiff_t stride = srcStride;
  for (int y = 0; y < dstHeight; ++y) {
    const uint8_t* r0 = src + stride * (2 * y);
    halveRow(r0, r0 + stride, dst + static_cast<size_t>(dstWidth) * 4 * y, dstWidth);
  }
}

// For each destination row: verticalRow(r0, r1, wy, sums, bytes) over the source row, the
// padding pixel, then horizontalRow(sums, scratch, dst, dstWidth). The vertical pass first
// gives the same integers as weighting columns first: both are the exact bilinear sum.
template <typename VerticalRowFn, typename HorizontalRowFn>
void BilinearFrame(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                   int dstHeight, ScaleScratch& scratch, VerticalRowFn verticalRow, HorizontalRowFn horizontalRow) {
  const BilinearTables tables = PrepareBilinear(srcWidth, dstWidth, scratch);
  uint16_t* sums = tables.rowSums;
  const int rowBytes = 4 * srcWidth;
  const ptrdiff_t stride = srcStride;
  for (int i = 0; i < dstHeight; ++i) {
    const BilinearTap tap = ComputeTap(i, srcHeight, dstHeight);
    const uint8_t* r0 = src + stride * tap.index;
    const uint8_t* r1 = src + stride * SecondIndex(tap.index, srcHeight);
    verticalRow(r0, r1, tap.weight, sums, rowBytes);
    for (int ch = 0; ch < 4; ++ch) sums[rowBytes + ch] = sums[rowBytes - 4 + ch];
    horizontalRow(sums, tables, dst + static_cast<size_t>(dstWidth) * 4 * i, dstWidth);
  }
}

}  // namespace
}  // namespace scale_bgra
