// ScaleBgra with AVX2: the SSSE3 version's arithmetic in both 128-bit lanes. Built with
// -mavx2 (/arch:AVX2 on MSVC), this file only, and called only when the processor and the
// system support AVX2.
#include "video/scale_bgra_rows.h"
#include "video/scale_bgra_versions.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>

namespace {

using scale_bgra::kSignedSums;

constexpr int kHorizontalBias = 32768 * scale_bgra::kWeightOne + scale_bgra::kRound16;

struct Constants {
  __m256i pairChannels = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,
                                          0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  __m256i ones = _mm256_set1_epi8(1);
  __m256i two = _mm256_set1_epi16(2);
  __m256i pairSums = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                      0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  __m256i flip = _mm256_set1_epi16(static_cast<short>(kSignedSums));
  __m256i bias = _mm256_set1_epi32(kHorizontalBias);
  __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  // The in-lane packs leave 4-byte pixels in the order 0 2 4 6 | 1 3 5 7.
  __m256i pixelOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
};

inline __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

inline __m256i BlockSums(const Constants& c, __m256i a, __m256i b) {
  return _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(a, c.pairChannels), c.ones),
                          _mm256_maddubs_epi16(_mm256_shuffle_epi8(b, c.pairChannels), c.ones));
}

// Halving streams two source rows from memory at once; reading ahead keeps more of both in
// flight than the hardware prefetcher does on its own.
constexpr int kPrefetchAhead = 1024;

void HalveRow(const Constants& c, const uint8_t* r0, const uint8_t* r1, uint8_t* dst, int width) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(r0 + 8 * x + kPrefetchAhead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(r1 + 8 * x + kPrefetchAhead), _MM_HINT_T0);
    const __m256i s0 = BlockSums(c, Load(r0 + 8 * x), Load(r1 + 8 * x));
    const __m256i s1 = BlockSums(c, Load(r0 + 8 * x + 32), Load(r1 + 8 * x + 32));
    const __m256i m0 = _mm256_srli_epi16(_mm256_add_epi16(s0, c.two), 2);
    const __m256i m1 = _mm256_srli_epi16(_mm256_add_epi16(s1, c.two), 2);
    // Packing works per lane: 64-bit groups come out as 0 2 1 3.
    Store(dst + 4 * x, _mm256_permute4x64_epi64(_mm256_packus_epi16(m0, m1), 0xd8));
  }
  scale_bgra::HalveRow(r0, r1, dst, x, width);
}

void VerticalRow(const Constants& c, const uint8_t* r0, const uint8_t* r1, int wy, uint16_t* sums,
                 int bytes) {
  const __m256i w0 = _mm256_set1_epi16(static_cast<short>(scale_bgra::kWeightOne - wy));
  const __m256i w1 = _mm256_set1_epi16(static_cast<short>(wy));
  int b = 0;
  for (; b + 32 <= bytes; b += 32) {
    const __m256i a0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + b)));
    const __m256i a1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + b + 16)));
    const __m256i b0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + b)));
    const __m256i b1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + b + 16)));
    const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(a0, w0), _mm256_mullo_epi16(b0, w1));
    const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(a1, w0), _mm256_mullo_epi16(b1, w1));
    Store(sums + b, _mm256_xor_si256(lo, c.flip));
    Store(sums + b + 16, _mm256_xor_si256(hi, c.flip));
  }
  scale_bgra::VerticalRow(r0, r1, wy, sums, b, bytes, kSignedSums);
}

// B G R X of pixel a in the low lane and of pixel b in the high lane, as 32-bit values.
inline __m256i Blend(const Constants& c, const uint16_t* a, const uint16_t* b, __m256i weights) {
  const __m256i pairs = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
  const __m256i v = _mm256_shuffle_epi8(pairs, c.pairSums);
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(v, weights), c.bias), 16);
}

void HorizontalRow(const Constants& c, const uint16_t* sums, const scale_bgra::BilinearTables& t,
                   uint8_t* dst, int width) {
  const int32_t* index = t.columnIndex;
  int j = 0;
  const int32_t* weights = t.columnWeightX4;
  for (; j + 8 <= width; j += 8) {
    const int32_t* ix = index + j;
    const int32_t* w = weights + 4 * j;
    const __m256i p0 = Blend(c, sums + 4 * ix[0], sums + 4 * ix[1], Load(w));
    const __m256i p1 = Blend(c, sums + 4 * ix[2], sums + 4 * ix[3], Load(w + 8));
    const __m256i p2 = Blend(c, sums + 4 * ix[4], sums + 4 * ix[5], Load(w + 16));
    const __m256i p3 = Blend(c, sums + 4 * ix[6], sums + 4 * ix[7], Load(w + 24));
    const __m256i px = _mm256_packus_epi16(_mm256_packs_epi32(p0, p1), _mm256_packs_epi32(p2, p3));
    Store(dst + 4 * j, _mm256_or_si256(_mm256_permutevar8x32_epi32(px, c.pixelOrder), c.opaque));
  }
  scale_bgra::HorizontalRow(sums, t, dst, j, width, kSignedSums);
}

void Scale(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst,
           int dstWidth, int dstHeight, ScaleScratch& scratch) {
  const Constants c;
  if (IsExactHalving(srcWidth, srcHeight, dstWidth, dstHeight)) {
    scale_bgra::HalveFrame(src, srcStride, dst, dstWidth, dstHeight,
                           [&c](const uint8_t* r0, const uint8_t* r1, uint8_t* d, int w) {
                             HalveRow(c, r0, r1, d, w);
                           });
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

}  // namespace

void ScaleBgraAvx2(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst,
                   int dstWidth, int dstHeight, ScaleScratch& scratch) {
  if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
  Scale(src, srcStride, srcWidth, srcHeight, dst, dstWidth, dstHeight, scratch);
  _mm256_zeroupper();
}

#else

void ScaleBgraAvx2(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst,
                   int dstWidth, int dstHeight, ScaleScratch& scratch) {
  ScaleBgraPlain(src, srcStride, srcWidth, srcHeight, dst, dstWidth, dstHeight, scratch);
}

#endif
