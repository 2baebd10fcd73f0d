// The NV12 conversion with AVX2, 32 pixels of two rows a step. Built with -mavx2 (/arch:AVX2
// on MSVC), this file only, and called only when the processor and the system support AVX2.
//
// The loop is bound mostly by the number of vector operations (a 1080p frame fits the
// last-level cache), so it avoids phaddw/phaddd (several micro-ops each on current
// cores) and folds offsets and shifts into the multiplies and packs where that is exact.
//
// Stores are ordinary, not non-temporal: the encoder copies the NV12 frame right after this
// call, and streaming stores would send it to memory only to read it back from there.
#include <cstddef>

#include "video/convert/frame_convert_pixels.h"
#include "video/convert/frame_convert_versions.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>

namespace {

using frame_convert::kYOffset;

// pmaddubsw multiplies unsigned by signed bytes: the luma weights (157 is above 127) are the
// unsigned side and the pixels, moved into -128..127 by XOR 0x80, the signed side. The
// 128 x (16 + 157 + 47) taken off is added back with the offset.
constexpr int kLumaCorrection = 128 * (frame_convert::kYB + frame_convert::kYG + frame_convert::kYR);

// Chroma is formed with weights 32 times larger, so that the upper 16-bit half of each 32-bit
// lane is (32 x sum) >> 16 = sum >> 11 exactly, with no shift of its own; pmulhrsw by 2^14
// then gives (h + 1) >> 1 = (sum + 2048) >> 12, the rounded value (nested floors). The
// weighted sum of a block lies in -459000..459000, so the rounded value is -112..112: a
// signed byte, which the packs keep exactly and XOR 0x80 turns into the value plus 128. The
// result is 16..240, so the clamp of the formula never acts.
constexpr int kChromaScale = 1 << (17 - frame_convert::kChromaShift);

struct Constants {
  __m256i lumaWeights = _mm256_set1_epi32(frame_convert::kYB | frame_convert::kYG << 8 | frame_convert::kYR << 16);
  __m256i signFlip = _mm256_set1_epi8(static_cast<char>(0x80));
  __m256i lumaBias = _mm256_set1_epi16(static_cast<short>(kLumaCorrection + kYOffset));
  __m256i ones16 = _mm256_set1_epi16(1);
  // Same channel of two neighbouring pixels side by side: B0 B1 G0 G1 R0 R1 X0 X1 ...
  __m256i pairChannels = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                                          7, 8, 12, 9, 13, 10, 14, 11, 15);
  __m256i ones8 = _mm256_set1_epi8(1);
  __m256i halve = _mm256_set1_epi16(1 << 14);
  // The first pixel twice, then the next six: the left neighbours of the picture's first 8.
  __m256i firstLeft = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
  // A block's sums SB SG SR SX meet these in its first 32-bit lane pair, and the same sums
  // swapped to SR SX SB SG meet the second set: the two products added give U, V.
  __m256i weightsFirst = BlockWeights(frame_convert::kUB, frame_convert::kUG, frame_convert::kVR, 0);
  __m256i weightsSecond = BlockWeights(frame_convert::kUR, 0, frame_convert::kVB, frame_convert::kVG);
  // After the packs below a lane holds U0 U4 V0 V4 U1 U5 V1 V5 and the same for blocks 8 to
  // 13: this regroups it into whole blocks, U0 V0 U1 V1 | U4 V4 U5 V5 | ...
  __m256i blockOrder = _mm256_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15, 0, 2, 4, 6, 1, 3, 5, 7,
                                        8, 10, 12, 14, 9, 11, 13, 15);
  // The in-lane packs leave 4-byte groups in the order 0 2 4 6 | 1 3 5 7.
  __m256i groupOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);

  static __m256i BlockWeights(int w0, int w1, int w2, int w3) {
    const auto s = [](int v) { return static_cast<short>(v * kChromaScale); };
    return _mm256_setr_epi16(s(w0), s(w1), s(w2), s(w3), s(w0), s(w1), s(w2), s(w3), s(w0), s(w1), s(w2), s(w3),
                             s(w0), s(w1), s(w2), s(w3));
  }
};

inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The two cache lines of the 32 pixels at p.
inline void Prefetch(const uint8_t* p) {
  _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(p + 64), _MM_HINT_T0);
}

// Luma words of 8 pixels before the final shift: the two pmaddubsw halves of each pixel are
// summed by pmaddwd (a multiply port, not the shuffle port), and the 32-bit sums, within
// -28160..27940, pack to 16 bits without saturating.
inline __m256i LumaSums(const Constants& c, __m256i p0, __m256i p1) {
  const __m256i m0 = _mm256_maddubs_epi16(c.lumaWeights, _mm256_xor_si256(p0, c.signFlip));
  const __m256i m1 = _mm256_maddubs_epi16(c.lumaWeights, _mm256_xor_si256(p1, c.signFlip));
  const __m256i s = _mm256_packs_epi32(_mm256_madd_epi16(m0, c.ones16), _mm256_madd_epi16(m1, c.ones16));
  // The sum wraps past 32767 as a signed value but is exact as unsigned 16 bits.
  return _mm256_srli_epi16(_mm256_add_epi16(s, c.lumaBias), 8);
}

// 32 luma bytes from 4 loads of 8 pixels.
inline __m256i Luma32(const Constants& c, __m256i p0, __m256i p1, __m256i p2, __m256i p3) {
  return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(LumaSums(c, p0, p1), LumaSums(c, p2, p3)), c.groupOrder);
}

// U and V of the four column pairs in 8 pixels, minus 128, each in the upper half of its
// 32-bit lane: pair k's U in lane 2k, V in lane 2k + 1. From the column means of those pixels
// and of the 8 pixels one column to the left: the pairs of the first give even + odd, those
// of the second left + even.
inline __m256i ChromaOfFour(const Constants& c, __m256i means, __m256i leftMeans) {
  const __m256i pairs = _mm256_maddubs_epi16(_mm256_shuffle_epi8(means, c.pairChannels), c.ones8);
  const __m256i leftPairs = _mm256_maddubs_epi16(_mm256_shuffle_epi8(leftMeans, c.pairChannels), c.ones8);
  const __m256i sums = _mm256_add_epi16(pairs, leftPairs);
  const __m256i swapped = _mm256_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1));
  const __m256i first = _mm256_madd_epi16(sums, c.weightsFirst);
  const __m256i second = _mm256_madd_epi16(swapped, c.weightsSecond);
  return _mm256_add_epi32(first, second);
}

// The rounded means of the two rows' pixels at p0 and p1, as the portable code takes them.
inline __m256i Means(const uint8_t* p0, const uint8_t* p1) { return _mm256_avg_epu8(Load(p0), Load(p1)); }

// The upper halves of a's lanes in the even, b's in the odd 16-bit places.
inline __m256i UpperHalves(__m256i a, __m256i b) { return _mm256_blend_epi16(_mm256_srli_epi32(a, 16), b, 0xAA); }

void Avx2RowPair(const Constants& c, const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                 int width) {
  constexpr int kStep = 32;
  // The next row pair, fetched as this one is read: the hardware prefetcher follows each row
  // but loses its lead at every jump to a new pair. Prefetches past the picture's end are
  // harmless hints.
  const std::ptrdiff_t nextPair = 2 * (row1 - row0);
  int x = 0;
  for (; x + kStep <= width; x += kStep) {
    const uint8_t* s0 = row0 + 4 * x;
    const uint8_t* s1 = row1 + 4 * x;
    Prefetch(s0 + nextPair);
    Prefetch(s1 + nextPair);
    const __m256i a0 = Load(s0), a1 = Load(s0 + 32), a2 = Load(s0 + 64), a3 = Load(s0 + 96);
    const __m256i b0 = Load(s1), b1 = Load(s1 + 32), b2 = Load(s1 + 64), b3 = Load(s1 + 96);
    Store(y0 + x, Luma32(c, a0, a1, a2, a3));
    Store(y1 + x, Luma32(c, b0, b1, b2, b3));

    // The first pixel's column stands in for the missing one left of the picture.
    const __m256i m0 = _mm256_avg_epu8(a0, b0);
    const __m256i left0 = x > 0 ? Means(s0 - 4, s1 - 4) : _mm256_permutevar8x32_epi32(m0, c.firstLeft);
    const __m256i chroma0 = ChromaOfFour(c, m0, left0);
    const __m256i chroma1 = ChromaOfFour(c, _mm256_avg_epu8(a1, b1), Means(s0 + 28, s1 + 28));
    const __m256i chroma2 = ChromaOfFour(c, _mm256_avg_epu8(a2, b2), Means(s0 + 60, s1 + 60));
    const __m256i chroma3 = ChromaOfFour(c, _mm256_avg_epu8(a3, b3), Means(s0 + 92, s1 + 92));
    const __m256i w01 = _mm256_mulhrs_epi16(UpperHalves(chroma0, chroma1), c.halve);
    const __m256i w23 = _mm256_mulhrs_epi16(UpperHalves(chroma2, chroma3), c.halve);
    const __m256i centred = _mm256_packs_epi16(w01, w23);
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_xor_si256(centred, c.signFlip), c.blockOrder);
    Store(uv + x, _mm256_permutevar8x32_epi32(bytes, c.groupOrder));
  }
  frame_convert::LumaRow(row0, y0, x, width);
  frame_convert::LumaRow(row1, y1, x, width);
  frame_convert::ChromaRow(row0, row1, uv, x / 2, width / 2);
}

}  // namespace

void ConvertToNV12PlanesAvx2(const uint8_t* src, int srcStride, int width, int height, uint8_t* planeY,
                             uint8_t* planeUV) {
  const Constants c;
  frame_convert::ConvertFrame(src, srcStride, width, height, planeY, planeUV,
                              [&c](const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                                   int w) { Avx2RowPair(c, row0, row1, y0, y1, uv, w); });
  // Clean upper register halves so that SSE code after us runs without transition stalls.
  _mm256_zeroupper();
}

#else

void ConvertToNV12PlanesAvx2(const uint8_t* src, int srcStride, int width, int height, uint8_t* planeY,
                             uint8_t* planeUV) {
  ConvertToNV12PlanesPlain(src, srcStride, width, height, planeY, planeUV);
}

#endif
