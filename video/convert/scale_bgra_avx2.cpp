// ScaleBgra with AVX2: halving 8 destination pixels a step; bilinear with the vertical pass
// 32 bytes a step in pmaddubsw and the horizontal pass 8 pixels a step. Built with -mavx2
// (/arch:AVX2 on MSVC), this file only, and called only when the processor and the system
// support AVX2.
//
// Stores are ordinary, not non-temporal: the scaled picture is converted to NV12 right after,
// and streaming stores would push it out to memory only for the conversion to read it back.
#include "video/convert/scale_bgra_rows.h"
#include "video/convert/scale_bgra_versions.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>

namespace {

using scale_bgra::kCarriedRound;
using scale_bgra::kSignedSums;

// The vertical sums are stored XOR 0x8000 and plus 128 (see scale_bgra_rows.h), so pmaddwd
// gives the rounded horizontal sum minus 128 << 16; shifted right by 16 that is the result
// minus 128, a signed byte, which the packs keep exactly and one byte add moves back.

// Row weights that fit pmaddubsw's unsigned bytes on both sides of the pair.
constexpr int kFirstByteWeight = 1;
constexpr int kLastByteWeight = scale_bgra::kWeightOne - 1;

struct Constants {
  __m256i pairChannels = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                                          7, 8, 12, 9, 13, 10, 14, 11, 15);
  __m256i ones = _mm256_set1_epi8(1);
  // pmulhrsw by 2^13 is (s + 2) >> 2 exactly: ((s x 2^13 >> 14) + 1) >> 1.
  __m256i quarterRounded = _mm256_set1_epi16(1 << 13);
  // 16-bit sums of two pixels, each channel's pair side by side; X is dropped (zero), so its
  // product is 0 and the final byte add turns it into 255.
  __m256i pairSums = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, -1, -1, -1, -1, 0, 1, 8, 9, 2, 3, 10,
                                      11, 4, 5, 12, 13, -1, -1, -1, -1);
  __m256i flip = _mm256_set1_epi16(static_cast<short>(kSignedSums));
  __m256i pixelFlip = _mm256_set1_epi8(static_cast<char>(0x80));
  __m256i carry = _mm256_set1_epi16(kCarriedRound);
  __m256i unbias = _mm256_set1_epi32(static_cast<int>(0xff808080u));
  // The in-lane packs leave 4-byte pixels in the order 0 2 4 6 | 1 3 5 7.
  __m256i pixelOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
};

inline __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

inline __m256i BlockSums(const Constants& c, __m256i a, __m256i b) {
  return _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(a, c.pairChannels), c.ones),
                          _mm256_maddubs_epi16(_mm256_shuffle_epi8(b, c.pairChannels), c.ones));
}

// Halving streams two source rows from memory at once and is bound by that memory. The
// hardware prefetcher follows each row but stalls at every jump to the next row pair, so the
// loop requests the rows two pairs below as it goes: at 3840 pixels that is 60 KiB ahead,
// well inside the second-level cache. Prefetches past the picture's end are harmless hints.
constexpr int kRowPairsAhead = 2;

void HalveRow(const Constants& c, const uint8_t* r0, const uint8_t* r1, uint8_t* dst, int width) {
  const ptrdiff_t ahead = 2 * kRowPairsAhead * (r1 - r0);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(r0 + ahead + 8 * x), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(r1 + ahead + 8 * x), _MM_HINT_T0);
    const __m256i s0 = BlockSums(c, Load(r0 + 8 * x), Load(r1 + 8 * x));
    const __m256i s1 = BlockSums(c, Load(r0 + 8 * x + 32), Load(r1 + 8 * x + 32));
    const __m256i m0 = _mm256_mulhrs_epi16(s0, c.quarterRounded);
    const __m256i m1 = _mm256_mulhrs_epi16(s1, c.quarterRounded);
    // Packing works per lane: 64-bit groups come out as 0 2 1 3.
    Store(dst + 4 * x, _mm256_permute4x64_epi64(_mm256_packus_epi16(m0, m1), 0xd8));
  }
  scale_bgra::HalveRow(r0, r1, dst, x, width);
}

// Rows whose weights are both bytes (1..255): pmaddubsw with the weights as the unsigned
// and the pixels XOR 0x80 as the signed side gives r0 x w0 + r1 x w1 - 128 x 256, which is
// the sum XOR 0x8000 and lies in -32768..32512, so it never saturates.
void VerticalRowBytes(const Constants& c, const uint8_t* r0, const uint8_t* r1, int wy, uint16_t* sums, int bytes) {
  const __m256i weights = _mm256_set1_epi16(static_cast<short>((scale_bgra::kWeightOne - wy) | wy << 8));
  // The row after r1 is, for the downscales we send, one that the next destination row
  // reads: fetching it now overlaps its trip from memory with this row's arithmetic, where
  // the hardware prefetcher would only start at the new row's first miss. Prefetches past
  // the picture's end are harmless hints.
  const uint8_t* nextRow = r1 + (r1 - r0);
  int b = 0;
  for (; b + 32 <= bytes; b += 32) {
    _mm_prefetch(reinterpret_cast<const char*>(nextRow + b), _MM_HINT_T0);
    // Quadwords 0 2 1 3, so that the in-lane unpacks below give bytes 0..15 and 16..31.
    const __m256i a = _mm256_xor_si256(_mm256_permute4x64_epi64(Load(r0 + b), 0xd8), c.pixelFlip);
    const __m256i d = _mm256_xor_si256(_mm256_permute4x64_epi64(Load(r1 + b), 0xd8), c.pixelFlip);
    const __m256i lo = _mm256_maddubs_epi16(weights, _mm256_unpacklo_epi8(a, d));
    const __m256i hi = _mm256_maddubs_epi16(weights, _mm256_unpackhi_epi8(a, d));
    Store(sums + b, _mm256_add_epi16(lo, c.carry));
    Store(sums + b + 16, _mm256_add_epi16(hi, c.carry));
  }
  scale_bgra::VerticalRow(r0, r1, wy, sums, b, bytes, kSignedSums, kCarriedRound);
}

// Rows with weight 0 or 256 (at the picture's edges, or where a row falls exactly on a
// source row), in 16-bit products.
void VerticalRowWords(const Constants& c, const uint8_t* r0, const uint8_t* r1, int wy, uint16_t* sums, int bytes) {
  const __m256i w0 = _mm256_set1_epi16(static_cast<short>(scale_bgra::kWeightOne - wy));
  const __m256i w1 = _mm256_set1_epi16(static_cast<short>(wy));
  const __m256i bias = _mm256_xor_si256(c.carry, c.flip);
  int b = 0;
  for (; b + 16 <= bytes; b += 16) {
    const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + b)));
    const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + b)));
    // Each product is below 65536 and so is their sum plus 128: exact in 16 bits.
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a, w0), _mm256_mullo_epi16(d, w1));
    Store(sums + b, _mm256_add_epi16(sum, bias));
  }
  scale_bgra::VerticalRow(r0, r1, wy, sums, b, bytes, kSignedSums, kCarriedRound);
}

void VerticalRow(const Constants& c, const uint8_t* r0, const uint8_t* r1, int wy, uint16_t* sums, int bytes) {
  if (wy >= kFirstByteWeight && wy <= kLastByteWeight) {
    VerticalRowBytes(c, r0, r1, wy, sums, bytes);
  } else {
    VerticalRowWords(c, r0, r1, wy, sums, bytes);
  }
}

// B G R of pixel a in the low lane and of pixel b in the high lane, as 32-bit values minus
// 128; X is 0.
inline __m256i Blend(const Constants& c, const uint16_t* a, const uint16_t* b, __m256i weights) {
  const __m256i pairs =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
  const __m256i v = _mm256_shuffle_epi8(pairs, c.pairSums);
  return _mm256_srai_epi32(_mm256_madd_epi16(v, weights), 16);
}

// The vertical sums of source column index, widened before the multiply so that the address is
// one sign-extending load and a scaled index, not 32-bit arithmetic redone per column.
inline const uint16_t* Pixel(const uint16_t* sums, int32_t index) { return sums + 4 * static_cast<ptrdiff_t>(index); }

void HorizontalRow(const Constants& c, const uint16_t* sums, const scale_bgra::BilinearTables& t, uint8_t* dst,
                   int width) {
  const int32_t* index = t.columnIndex;
  int j = 0;
  const int32_t* weights = t.columnWeightX4;
  for (; j + 8 <= width; j += 8) {
    const int32_t* ix = index + j;
    const int32_t* w = weights + 4 * j;
    const __m256i p0 = Blend(c, Pixel(sums, ix[0]), Pixel(sums, ix[1]), Load(w));
    const __m256i p1 = Blend(c, Pixel(sums, ix[2]), Pixel(sums, ix[3]), Load(w + 8));
    const __m256i p2 = Blend(c, Pixel(sums, ix[4]), Pixel(sums, ix[5]), Load(w + 16));
    const __m256i p3 = Blend(c, Pixel(sums, ix[6]), Pixel(sums, ix[7]), Load(w + 24));
    const __m256i px = _mm256_packs_epi16(_mm256_packs_epi32(p0, p1), _mm256_packs_epi32(p2, p3));
    Store(dst + 4 * j, _mm256_add_epi8(_mm256_permutevar8x32_epi32(px, c.pixelOrder), c.unbias));
  }
  scale_bgra::HorizontalRow(sums, t, dst, j, width, kSignedSums, kCarriedRound);
}

void Scale(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth, int dstHeight,
           ScaleScratch& scratch) {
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

}  // namespace

void ScaleBgraAvx2(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                   int dstHeight, ScaleScratch& scratch) {
  if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
  Scale(src, srcStride, srcWidth, srcHeight, dst, dstWidth, dstHeight, scratch);
  _mm256_zeroupper();
}

#else

void ScaleBgraAvx2(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                   int dstHeight, ScaleScratch& scratch) {
  ScaleBgraPlain(src, srcStride, srcWidth, srcHeight, dst, dstWidth, dstHeight, scratch);
}

#endif
