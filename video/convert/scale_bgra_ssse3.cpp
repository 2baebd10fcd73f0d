// ScaleBgra with SSSE3: halving 4 destination pixels a step; bilinear with the vertical pass
// 16 bytes a step and the horizontal pass 4 pixels a step. Built with -mssse3 (this file
// only) and called only when the processor has SSSE3.
#include "video/convert/scale_bgra_rows.h"
#include "video/convert/scale_bgra_versions.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <tmmintrin.h>

namespace {

using scale_bgra::kSignedSums;

// The horizontal sums come out of pmaddwd short by 32768 x 256 (see kSignedSums).
constexpr int kHorizontalBias = 32768 * scale_bgra::kWeightOne + scale_bgra::kRound16;

struct Constants {
  // Same channel of two neighbouring pixels side by side: B0 B1 G0 G1 R0 R1 X0 X1 ...
  __m128i pairChannels = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  __m128i ones = _mm_set1_epi8(1);
  __m128i two = _mm_set1_epi16(2);
  // 16-bit sums of two pixels, each channel's pair side by side.
  __m128i pairSums = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  __m128i flip = _mm_set1_epi16(static_cast<short>(kSignedSums));
  __m128i bias = _mm_set1_epi32(kHorizontalBias);
  __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
};

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// 2 destination pixels' channel sums from 4 pixels of each of two rows.
inline __m128i BlockSums(const Constants& c, __m128i a, __m128i b) {
  return _mm_add_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(a, c.pairChannels), c.ones),
                       _mm_maddubs_epi16(_mm_shuffle_epi8(b, c.pairChannels), c.ones));
}

void HalveRow(const Constants& c, const uint8_t* r0, const uint8_t* r1, uint8_t* dst, int width) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i s0 = BlockSums(c, Load(r0 + 8 * x), Load(r1 + 8 * x));
    const __m128i s1 = BlockSums(c, Load(r0 + 8 * x + 16), Load(r1 + 8 * x + 16));
    const __m128i m0 = _mm_srli_epi16(_mm_add_epi16(s0, c.two), 2);
    const __m128i m1 = _mm_srli_epi16(_mm_add_epi16(s1, c.two), 2);
    Store(dst + 4 * x, _mm_packus_epi16(m0, m1));
  }
  scale_bgra::HalveRow(r0, r1, dst, x, width);
}

void VerticalRow(const Constants& c, const uint8_t* r0, const uint8_t* r1, int wy, uint16_t* sums, int bytes) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w0 = _mm_set1_epi16(static_cast<short>(scale_bgra::kWeightOne - wy));
  const __m128i w1 = _mm_set1_epi16(static_cast<short>(wy));
  int b = 0;
  for (; b + 16 <= bytes; b += 16) {
    const __m128i p0 = Load(r0 + b);
    const __m128i p1 = Load(r1 + b);
    // Each product is below 65536 and so is their sum: exact in the low 16 bits.
    const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p0, zero), w0),
                                     _mm_mullo_epi16(_mm_unpacklo_epi8(p1, zero), w1));
    const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p0, zero), w0),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(p1, zero), w1));
    Store(sums + b, _mm_xor_si128(lo, c.flip));
    Store(sums + b + 8, _mm_xor_si128(hi, c.flip));
  }
  scale_bgra::VerticalRow(r0, r1, wy, sums, b, bytes, kSignedSums, 0);
}

// B G R X of one destination pixel as 32-bit values.
inline __m128i Blend(const Constants& c, const uint16_t* pair, __m128i weights) {
  const __m128i v = _mm_shuffle_epi8(Load(pair), c.pairSums);
  return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(v, weights), c.bias), 16);
}

void HorizontalRow(const Constants& c, const uint16_t* sums, const scale_bgra::BilinearTables& t, uint8_t* dst,
                   int width) {
  const int32_t* index = t.columnIndex;
  int j = 0;
  const int32_t* weights = t.columnWeightX4;
  for (; j + 4 <= width; j += 4) {
    const int32_t* w = weights + 4 * j;
    const __m128i p0 = Blend(c, sums + 4 * index[j], Load(w));
    const __m128i p1 = Blend(c, sums + 4 * index[j + 1], Load(w + 4));
    const __m128i p2 = Blend(c, sums + 4 * index[j + 2], Load(w + 8));
    const __m128i p3 = Blend(c, sums + 4 * index[j + 3], Load(w + 12));
    const __m128i px = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
    Store(dst + 4 * j, _mm_or_si128(px, c.opaque));
  }
  scale_bgra::HorizontalRow(sums, t, dst, j, width, kSignedSums, 0);
}

}  // namespace

void ScaleBgraSsse3(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                    int dstHeight, ScaleScratch& scratch) {
  if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
  const Constants c;
  if (IsExactHalving(srcWidth, srcHeight, dstWidth, dstHeight)) {
    scale_bgra::HalveFrame(
        src, srcStride, dst, dstWidth, dstHeight,
        [&c](const uint8_t* r0, const uint8_t* r1, uint8_t* d, int w) { HalveRow(c, r0, r1, d, w); });
    return;
  }
  scale_bgra::BilinearFrame(
      src, srcStride, srcWidth, srcHeight, dst, dstWidth, dstHeight, scratch,
      [&c](const uint8_t* r0, const uint8_t* r1, int wy, uint16_t* sums, int bytes) {
        VerticalRow(c, r0, r1, wy, sums, bytes);
      },
      [&c](const uint16_t* sums, const scale_bgra::BilinearTables& t, uint8_t* d, int w) {
        HorizontalRow(c, sums, t, d, w);
      });
}

#else

void ScaleBgraSsse3(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                    int dstHeight, ScaleScratch& scratch) {
  ScaleBgraPlain(src, srcStride, srcWidth, srcHeight, dst, dstWidth, dstHeight, scratch);
}

#endif
