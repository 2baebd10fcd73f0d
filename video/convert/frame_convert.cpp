#include "video/convert/frame_convert.h"

#include "video/convert/cpu_features.h"
#include "video/convert/frame_convert_pixels.h"
#include "video/convert/frame_convert_versions.h"

namespace {

using ConvertFunction = void (*)(const uint8_t*, int, int, int, uint8_t*, uint8_t*);

ConvertFunction ChooseConvert() {
  if (CpuHasAvx2()) return ConvertToNV12PlanesAvx2;
  if (CpuHasSsse3()) return ConvertToNV12PlanesSsse3;
  return ConvertToNV12PlanesPlain;
}

using frame_convert::kChromaOffset;

// The portable loop works in 16-bit lanes, the widest the compiler can multiply in the
// baseline instruction set (SSE2 has no 32-bit multiply). The weighted sum L of a block, up to
// 459000 in size, does not fit, so each weight w is split as 16 q + r with 0 <= r < 16:
// L = 16 A + B with A = q-weighted sums and B = r-weighted sums >= 0, and
// (L + 2048) >> 12 = (A + ((B + 2048) >> 4)) >> 8 exactly (nested floors of a division).
constexpr int kSplit = 16;
constexpr int kSplitShift = 4;
constexpr int HighOf(int w) { return w >= 0 ? w / kSplit : -((-w + kSplit - 1) / kSplit); }
constexpr int LowOf(int w) { return w - kSplit * HighOf(w); }

constexpr int kMaxBlockSum = 4 * 255;

// The largest and the smallest value of three channel sums weighted by a, b, c, to prove
// that the 16-bit lanes below never overflow and that the clamp is never needed.
constexpr int PositivePart(int a, int b, int c) {
  return ((a > 0 ? a : 0) + (b > 0 ? b : 0) + (c > 0 ? c : 0)) * kMaxBlockSum;
}
constexpr int NegativePart(int a, int b, int c) {
  return ((a < 0 ? a : 0) + (b < 0 ? b : 0) + (c < 0 ? c : 0)) * kMaxBlockSum;
}

struct SplitWeights {
  int16_t qb, qg, qr, rb, rg, rr;
};

constexpr bool FitsInt16(const SplitWeights& w) {
  const int rests = PositivePart(w.rb, w.rg, w.rr) + frame_convert::kChromaRound;
  return PositivePart(w.qb, w.qg, w.qr) + (rests >> kSplitShift) <= 32767 && rests <= 32767 &&
         NegativePart(w.qb, w.qg, w.qr) >= -32768;
}

constexpr SplitWeights Split(int b, int g, int r) {
  return {static_cast<int16_t>(HighOf(b)), static_cast<int16_t>(HighOf(g)), static_cast<int16_t>(HighOf(r)),
          static_cast<int16_t>(LowOf(b)),  static_cast<int16_t>(LowOf(g)),  static_cast<int16_t>(LowOf(r))};
}

constexpr SplitWeights kSplitU = Split(frame_convert::kUB, frame_convert::kUG, frame_convert::kUR);
constexpr SplitWeights kSplitV = Split(frame_convert::kVB, frame_convert::kVG, frame_convert::kVR);
static_assert(FitsInt16(kSplitU), "U overflows 16 bits");
static_assert(FitsInt16(kSplitV), "V overflows 16 bits");

// An arithmetic shift of a negative value is a floor division on every compiler we build with.
constexpr bool ClampFree(int b, int g, int r) {
  return ((NegativePart(b, g, r) + frame_convert::kChromaRound) >> frame_convert::kChromaShift) + kChromaOffset >=
             0 &&
         ((PositivePart(b, g, r) + frame_convert::kChromaRound) >> frame_convert::kChromaShift) + kChromaOffset <=
             255;
}
static_assert(ClampFree(frame_convert::kUB, frame_convert::kUG, frame_convert::kUR), "U needs a clamp");
static_assert(ClampFree(frame_convert::kVB, frame_convert::kVG, frame_convert::kVR), "V needs a clamp");

inline int16_t Wrap16(int v) { return static_cast<int16_t>(v); }

// (L + 2048) >> 12 of one block, -112..112 for these weights (see ClampFree).
inline int16_t ShiftedChroma(const SplitWeights& w, int16_t sb, int16_t sg, int16_t sr) {
  const int16_t highs = Wrap16(w.qb * sb + w.qg * sg + w.qr * sr);
  const int16_t lows = Wrap16(w.rb * sb + w.rg * sg + w.rr * sr + frame_convert::kChromaRound);
  return Wrap16(Wrap16(highs + (lows >> kSplitShift)) >> 8);
}

inline uint8_t Luma16(const uint8_t* p) {
  const uint16_t sum = static_cast<uint16_t>(frame_convert::kYB * p[0] + frame_convert::kYG * p[1] +
                                             frame_convert::kYR * p[2] + frame_convert::kYOffset);
  return static_cast<uint8_t>(sum >> 8);
}

// Column pairs of a row pair whose means one pass holds: 4 KB of means on the stack.
constexpr int kMeanPairs = 512;

// The chroma pairs of column pairs [0, count) from means, the rounded column means of both rows
// from the column left of the first pair on (4 bytes a column: B, G, R, X).
void ChromaFromMeans(const uint8_t* __restrict means, uint8_t* __restrict uv, int count) {
  for (int k = 0; k < count; ++k) {
    const uint8_t* m = means + 8 * k;
    const int16_t sb = Wrap16(m[0] + 2 * m[4] + m[8]);
    const int16_t sg = Wrap16(m[1] + 2 * m[5] + m[9]);
    const int16_t sr = Wrap16(m[2] + 2 * m[6] + m[10]);
    uv[2 * k] = static_cast<uint8_t>(ShiftedChroma(kSplitU, sb, sg, sr) + kChromaOffset);
    uv[2 * k + 1] = static_cast<uint8_t>(ShiftedChroma(kSplitV, sb, sg, sr) + kChromaOffset);
  }
}

// Luma of both rows, then chroma in passes: the two rows' rounded means of a stretch of
// columns (a byte average the compiler makes pavgb of), then the [1 2 1] sums and weights over
// them. Split so, each loop reads its bytes in order, which keeps the vector code free of the
// byte shuffles that baseline SSE2 lacks.
void PlainRowPair(const uint8_t* __restrict row0, const uint8_t* __restrict row1, uint8_t* __restrict y0,
                  uint8_t* __restrict y1, uint8_t* __restrict uv, int width) {
  frame_convert::LumaRow(row0, y0, 0, width);
  frame_convert::LumaRow(row1, y1, 0, width);
  const int pairs = width / 2;
  uint8_t means[8 * kMeanPairs + 4];
  for (int first = 0; first < pairs; first += kMeanPairs) {
    const int count = pairs - first < kMeanPairs ? pairs - first : kMeanPairs;
    // The first pair's left column is its own even column at the picture's left edge.
    const int from = first > 0 ? 2 * first - 1 : 0;
    uint8_t* const out = first > 0 ? means : means + 4;
    const uint8_t* const a = row0 + 4 * from;
    const uint8_t* const b = row1 + 4 * from;
    const int bytes = 4 * (2 * (first + count) - from);
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
    if (first == 0) {
      for (int ch = 0; ch < 4; ++ch) means[ch] = means[4 + ch];
    }
    ChromaFromMeans(means, uv + 2 * first, count);
  }
}

}  // namespace

size_t Nv12FrameBytes(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
}

void ConvertToNV12PlanesPlain(const uint8_t* src, int srcStride, int width, int height, uint8_t* planeY,
                              uint8_t* planeUV) {
  frame_convert::ConvertFrame(src, srcStride, width, height, planeY, planeUV, PlainRowPair);
}

void ConvertToNV12Planes(const uint8_t* src, int srcStride, int width, int height, uint8_t* planeY,
                         uint8_t* planeUV) {
  static const ConvertFunction convert = ChooseConvert();
  convert(src, srcStride, width, height, planeY, planeUV);
}

void ConvertToNV12(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst) {
  ConvertToNV12Planes(src, srcStride, width, height, dst, ChromaPlaneOf(dst, width, height));
}
