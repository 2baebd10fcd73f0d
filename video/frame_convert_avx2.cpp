// The NV12 conversion with AVX2, 32 pixels of two rows a step; the same arithmetic as the
// SSSE3 version in each 128-bit lane. Built with -mavx2 (/arch:AVX2 on MSVC), this file
// only, and called only when the processor and the system support AVX2.
#include "video/frame_convert_pixels.h"
#include "video/frame_convert_versions.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>

namespace {

using frame_convert::kYOffset;

// See the SSSE3 version: weights unsigned, pixels XOR 0x80 signed, the offset corrected.
constexpr int kLumaCorrection = 128 * (frame_convert::kYB + frame_convert::kYG + frame_convert::kYR);

inline __m256i ChromaWeights(int b, int g, int r) {
  const auto s = [](int v) { return static_cast<short>(v); };
  return _mm256_setr_epi16(s(b), s(g), s(r), 0, s(b), s(g), s(r), 0, s(b), s(g), s(r), 0, s(b),
                           s(g), s(r), 0);
}

struct Constants {
  __m256i lumaWeights = _mm256_set1_epi32(frame_convert::kYB | frame_convert::kYG << 8 | frame_convert::kYR << 16);
  __m256i signFlip = _mm256_set1_epi8(static_cast<char>(0x80));
  __m256i lumaBias = _mm256_set1_epi16(static_cast<short>(kLumaCorrection + kYOffset));
  __m256i pairChannels = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,
                                          0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  __m256i ones = _mm256_set1_epi8(1);
  __m256i weightsU = ChromaWeights(frame_convert::kUB, frame_convert::kUG, frame_convert::kUR);
  __m256i weightsV = ChromaWeights(frame_convert::kVB, frame_convert::kVG, frame_convert::kVR);
  __m256i chromaOffset = _mm256_set1_epi16(frame_convert::kChromaOffset);
  __m256i interleaveUV = _mm256_setr_epi8(0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15,
                                          0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15);
  // The in-lane packs leave 4-byte groups in the order 0 2 4 6 | 1 3 5 7.
  __m256i groupOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
};

inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// 32 luma bytes from 4 loads of 8 pixels.
inline __m256i Luma32(const Constants& c, __m256i p0, __m256i p1, __m256i p2, __m256i p3) {
  const __m256i m0 = _mm256_maddubs_epi16(c.lumaWeights, _mm256_xor_si256(p0, c.signFlip));
  const __m256i m1 = _mm256_maddubs_epi16(c.lumaWeights, _mm256_xor_si256(p1, c.signFlip));
  const __m256i m2 = _mm256_maddubs_epi16(c.lumaWeights, _mm256_xor_si256(p2, c.signFlip));
  const __m256i m3 = _mm256_maddubs_epi16(c.lumaWeights, _mm256_xor_si256(p3, c.signFlip));
  const __m256i y01 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi16(m0, m1), c.lumaBias), 8);
  const __m256i y23 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi16(m2, m3), c.lumaBias), 8);
  return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(y01, y23), c.groupOrder);
}

inline __m256i BlockSums(const Constants& c, __m256i a, __m256i b) {
  return _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(a, c.pairChannels), c.ones),
                          _mm256_maddubs_epi16(_mm256_shuffle_epi8(b, c.pairChannels), c.ones));
}

inline __m256i ChromaOfFour(const Constants& c, __m256i sums) {
  const __m256i u = _mm256_madd_epi16(sums, c.weightsU);
  const __m256i v = _mm256_madd_epi16(sums, c.weightsV);
  return _mm256_srai_epi32(_mm256_hadd_epi32(u, v), frame_convert::kChromaShift);
}

void Avx2RowPair(const Constants& c, const uint8_t* row0, const uint8_t* row1, uint8_t* y0,
                 uint8_t* y1, uint8_t* uv, int width) {
  constexpr int kStep = 32;
  int x = 0;
  for (; x + kStep <= width; x += kStep) {
    const uint8_t* s0 = row0 + 4 * x;
    const uint8_t* s1 = row1 + 4 * x;
    const __m256i a0 = Load(s0), a1 = Load(s0 + 32), a2 = Load(s0 + 64), a3 = Load(s0 + 96);
    const __m256i b0 = Load(s1), b1 = Load(s1 + 32), b2 = Load(s1 + 64), b3 = Load(s1 + 96);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), Luma32(c, a0, a1, a2, a3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), Luma32(c, b0, b1, b2, b3));

    const __m256i c0 = ChromaOfFour(c, BlockSums(c, a0, b0));
    const __m256i c1 = ChromaOfFour(c, BlockSums(c, a1, b1));
    const __m256i c2 = ChromaOfFour(c, BlockSums(c, a2, b2));
    const __m256i c3 = ChromaOfFour(c, BlockSums(c, a3, b3));
    const __m256i w01 = _mm256_add_epi16(_mm256_packs_epi32(c0, c1), c.chromaOffset);
    const __m256i w23 = _mm256_add_epi16(_mm256_packs_epi32(c2, c3), c.chromaOffset);
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(w01, w23), c.interleaveUV);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + x),
                        _mm256_permutevar8x32_epi32(bytes, c.groupOrder));
  }
  frame_convert::LumaRow(row0, y0, x, width);
  frame_convert::LumaRow(row1, y1, x, width);
  frame_convert::ChromaRow(row0, row1, uv, x / 2, width / 2);
}

}  // namespace

void ConvertToNV12Avx2(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst) {
  const Constants c;
  frame_convert::ConvertFrame(src, srcStride, width, height, dst,
                              [&c](const uint8_t* row0, const uint8_t* row1, uint8_t* y0,
                                   uint8_t* y1, uint8_t* uv, int w) {
                                Avx2RowPair(c, row0, row1, y0, y1, uv, w);
                              });
  // Clean upper register halves so that SSE code after us runs without transition stalls.
  _mm256_zeroupper();
}

#else

void ConvertToNV12Avx2(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst) {
  ConvertToNV12Plain(src, srcStride, width, height, dst);
}

#endif
