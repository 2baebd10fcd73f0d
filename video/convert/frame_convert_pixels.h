// The integer formulas of the NV12 conversion for one pixel and one 2x2 block in their direct
// form, used for the SIMD versions' column tails and for odd last columns and rows. The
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

// Chroma from the sums of a 2x2 block; the shift by 10 is the mean of four pixels and the
// scale 256 at once, rounding toward minus infinity.
constexpr int kUB = 112;
constexpr int kUG = -87;
constexpr int kUR = -26;
constexpr int kVB = -10;
constexpr int kVG = -102;
constexpr int kVR = 112;
constexpr int kChromaShift = 10;
constexpr int kChromaOffset = 128;

inline uint8_t LumaOf(const uint8_t* bgrx) {
  return static_cast<uint8_t>((kYB * bgrx[0] + kYG * bgrx[1] + kYR * bgrx[2] + kYOffset) >> 8);
}

inline uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Right shift of a negative value is arithmetic on every compiler we build with, and C++20
// makes it so by definition.
inline uint8_t ChromaU(int sb, int sg, int sr) {
  return ClampByte(((kUB * sb + kUG * sg + kUR * sr) >> kChromaShift) + kChromaOffset);
}
inline uint8_t ChromaV(int sb, int sg, int sr) {
  return ClampByte(((kVB * sb + kVG * sg + kVR * sr) >> kChromaShift) + kChromaOffset);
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
    const uint8_t* a = row0 + 8 * k;
    const uint8_t* b = row1 + 8 * k;
    const int sb = a[0] + a[4] + b[0] + b[4];
    const int sg = a[1] + a[5] + b[1] + b[5];
    const int sr = a[2] + a[6] + b[2] + b[6];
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
