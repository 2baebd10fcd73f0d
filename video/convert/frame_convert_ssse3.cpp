// The NV12 conversion with SSSE3, 16 pixels of two rows a step. Built with -mssse3 (this
// file only) and called only when the processor has SSSE3.
#include "video/convert/frame_convert_pixels.h"
#include "video/convert/frame_convert_versions.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <tmmintrin.h>

namespace {

using frame_convert::kYOffset;

// pmaddubsw multiplies unsigned by signed bytes: the weights (all below 256) are the unsigned
// side and the pixels, moved into -128..127 by XOR 0x80, the signed side. Each pair sum stays
// within 16 bits; the 128 x (16 + 157 + 47) taken off is added back with the offset.
constexpr int kLumaCorrection = 128 * (frame_convert::kYB + frame_convert::kYG + frame_convert::kYR);

inline __m128i ChromaWeights(int b, int g, int r) {
  const auto s = [](int v) { return static_cast<short>(v); };
  return _mm_setr_epi16(s(b), s(g), s(r), 0, s(b), s(g), s(r), 0);
}

struct Constants {
  __m128i lumaWeights = _mm_set1_epi32(frame_convert::kYB | frame_convert::kYG << 8 | frame_convert::kYR << 16);
  __m128i signFlip = _mm_set1_epi8(static_cast<char>(0x80));
  __m128i lumaBias = _mm_set1_epi16(static_cast<short>(kLumaCorrection + kYOffset));
  // Same channel of two neighbouring pixels side by side: B0 B1 G0 G1 R0 R1 X0 X1 ...
  __m128i pairChannels = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  __m128i ones = _mm_set1_epi8(1);
  __m128i weightsU = ChromaWeights(frame_convert::kUB, frame_convert::kUG, frame_convert::kUR);
  __m128i weightsV = ChromaWeights(frame_convert::kVB, frame_convert::kVG, frame_convert::kVR);
  __m128i chromaRound = _mm_set1_epi32(frame_convert::kChromaRound);
  __m128i chromaOffset = _mm_set1_epi16(frame_convert::kChromaOffset);
  // u0 u1 v0 v1 ... back to u0 v0 u1 v1 ...
  __m128i interleaveUV = _mm_setr_epi8(0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15);
};

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// 16 luma bytes from 4 loads of 4 pixels.
inline __m128i Luma16(const Constants& c, __m128i p0, __m128i p1, __m128i p2, __m128i p3) {
  const __m128i m0 = _mm_maddubs_epi16(c.lumaWeights, _mm_xor_si128(p0, c.signFlip));
  const __m128i m1 = _mm_maddubs_epi16(c.lumaWeights, _mm_xor_si128(p1, c.signFlip));
  const __m128i m2 = _mm_maddubs_epi16(c.lumaWeights, _mm_xor_si128(p2, c.signFlip));
  const __m128i m3 = _mm_maddubs_epi16(c.lumaWeights, _mm_xor_si128(p3, c.signFlip));
  // The sum wraps past 32767 as a signed value but is exact as unsigned 16 bits.
  const __m128i y01 = _mm_srli_epi16(_mm_add_epi16(_mm_hadd_epi16(m0, m1), c.lumaBias), 8);
  const __m128i y23 = _mm_srli_epi16(_mm_add_epi16(_mm_hadd_epi16(m2, m3), c.lumaBias), 8);
  return _mm_packus_epi16(y01, y23);
}

// Channel sums SB SG SR SX of the two column pairs in 4 pixels (each fits 16 bits), from the
// column means of those pixels and of the 4 pixels one column to the left: the pairs of the
// first give even + odd, those of the second left + even.
inline __m128i BlockSums(const Constants& c, __m128i means, __m128i leftMeans) {
  return _mm_add_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(means, c.pairChannels), c.ones),
                       _mm_maddubs_epi16(_mm_shuffle_epi8(leftMeans, c.pairChannels), c.ones));
}

// u0 u1 v0 v1 of two blocks, as 32-bit values, already rounded and shifted.
inline __m128i ChromaOfTwo(const Constants& c, __m128i sums) {
  const __m128i u = _mm_madd_epi16(sums, c.weightsU);
  const __m128i v = _mm_madd_epi16(sums, c.weightsV);
  return _mm_srai_epi32(_mm_add_epi32(_mm_hadd_epi32(u, v), c.chromaRound), frame_convert::kChromaShift);
}

// The rounded means of the two rows' pixels at p0 and p1, as the portable code takes them.
inline __m128i Means(const uint8_t* p0, const uint8_t* p1) { return _mm_avg_epu8(Load(p0), Load(p1)); }

void Ssse3RowPair(const Constants& c, const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                  int width) {
  constexpr int kStep = 16;
  int x = 0;
  for (; x + kStep <= width; x += kStep) {
    const uint8_t* s0 = row0 + 4 * x;
    const uint8_t* s1 = row1 + 4 * x;
    const __m128i a0 = Load(s0), a1 = Load(s0 + 16), a2 = Load(s0 + 32), a3 = Load(s0 + 48);
    const __m128i b0 = Load(s1), b1 = Load(s1 + 16), b2 = Load(s1 + 32), b3 = Load(s1 + 48);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), Luma16(c, a0, a1, a2, a3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), Luma16(c, b0, b1, b2, b3));

    // The first pixel's column stands in for the missing one left of the picture.
    const __m128i m0 = _mm_avg_epu8(a0, b0);
    const __m128i left0 = x > 0 ? Means(s0 - 4, s1 - 4) : _mm_shuffle_epi32(m0, _MM_SHUFFLE(2, 1, 0, 0));
    const __m128i c0 = ChromaOfTwo(c, BlockSums(c, m0, left0));
    const __m128i c1 = ChromaOfTwo(c, BlockSums(c, _mm_avg_epu8(a1, b1), Means(s0 + 12, s1 + 12)));
    const __m128i c2 = ChromaOfTwo(c, BlockSums(c, _mm_avg_epu8(a2, b2), Means(s0 + 28, s1 + 28)));
    const __m128i c3 = ChromaOfTwo(c, BlockSums(c, _mm_avg_epu8(a3, b3), Means(s0 + 44, s1 + 44)));
    const __m128i w01 = _mm_add_epi16(_mm_packs_epi32(c0, c1), c.chromaOffset);
    const __m128i w23 = _mm_add_epi16(_mm_packs_epi32(c2, c3), c.chromaOffset);
    const __m128i bytes = _mm_shuffle_epi8(_mm_packus_epi16(w01, w23), c.interleaveUV);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + x), bytes);
  }
  frame_convert::LumaRow(row0, y0, x, width);
  frame_convert::LumaRow(row1, y1, x, width);
  frame_convert::ChromaRow(row0, row1, uv, x / 2, width / 2);
}

}  // namespace

void ConvertToNV12PlanesSsse3(const uint8_t* src, int srcStride, int width, int height, uint8_t* planeY,
                              uint8_t* planeUV) {
  const Constants c;
  frame_convert::ConvertFrame(src, srcStride, width, height, planeY, planeUV,
                              [&c](const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                                   int w) { Ssse3RowPair(c, row0, row1, y0, y1, uv, w); });
}

#else

void ConvertToNV12PlanesSsse3(const uint8_t* src, int srcStride, int width, int height, uint8_t* planeY,
                              uint8_t* planeUV) {
  ConvertToNV12PlanesPlain(src, srcStride, width, height, planeY, planeUV);
}

#endif
