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
// baseline instruction set (SSE2 has no 32-bit multiply). The chroma sum of a block, up to
// 115260 in size, does not fit, so each weight w is split as 4 q + r with 0 <= r < 4:
// sum = 4 A + B with A = q-weighted sums and B = r-weighted sums >= 0, and
// sum >> 10 = (A + (B >> 2)) >> 8 exactly (nested floors of a division by 1024).
constexpr int QuarterOf(int w) { return w >= 0 ? w / 4 : -((-w + 3) / 4); }
constexpr int RestOf(int w) { return w - 4 * QuarterOf(w); }

constexpr int kMaxBlockSum = 4 * 255;

// The largest and the smallest value of three channel sums weighted by a, b, c, to prove
// that the 16-bit lanes below never overflow and that the clamp is never needed.
constexpr int PositivePart(int a, int b, int c) {
  return ((a > 0 ? a : 0) + (b > 0 ? b : 0) + (c > 0 ? c : 0)) * kMaxBlockSum;
}
constexpr int NegativePart(int a, int b, int c) {
  return ((a < 0 ? a : 0) + (b < 0 ? b : 0) + (c < 0 ? c : 0)) * kMaxBlockSum;
}
constexpr bool FitsInt16(int a, int b, int c) {
  return PositivePart(a, b, c) + PositivePart(RestOf(a), RestOf(b), RestOf(c)) / 4 <= 32767 &&
         NegativePart(a, b, c) >= -32768;
}

struct SplitWeights {
  int16_t qb, qg, qr, rb, rg, rr;
};

constexpr SplitWeights Split(int b, int g, int r) {
  return {static_cast<int16_t>(QuarterOf(b)), static_cast<int16_t>(QuarterOf(g)), static_cast<int16_t>(QuarterOf(r)),
          static_cast<int16_t>(RestOf(b)),    static_cast<int16_t>(RestOf(g)),    static_cast<int16_t>(RestOf(r))};
}

constexpr SplitWeights kSplitU = Split(frame_convert::kUB, frame_convert::kUG, frame_convert::kUR);
constexpr SplitWeights kSplitV = Split(frame_convert::kVB, frame_convert::kVG, frame_convert::kVR);
static_assert(FitsInt16(kSplitU.qb, kSplitU.qg, kSplitU.qr), "U quarters overflow 16 bits");
static_assert(FitsInt16(kSplitV.qb, kSplitV.qg, kSplitV.qr), "V quarters overflow 16 bits");

// An arithmetic shift of a negative value is a floor division on every compiler we build with.
constexpr bool ClampFree(int b, int g, int r) {
  return (NegativePart(b, g, r) >> frame_convert::kChromaShift) + kChromaOffset >= 0 &&
         (PositivePart(b, g, r) >> frame_convert::kChromaShift) + kChromaOffset <= 255;
}
static_assert(ClampFree(frame_convert::kUB, frame_convert::kUG, frame_convert::kUR), "U needs a clamp");
static_assert(ClampFree(frame_convert::kVB, frame_convert::kVG, frame_convert::kVR), "V needs a clamp");

inline int16_t Wrap16(int v) { return static_cast<int16_t>(v); }

// sum >> 10 of one block, -113..111 for these weights (see ClampFree).
inline int16_t ShiftedChroma(const SplitWeights& w, int16_t sb, int16_t sg, int16_t sr) {
  const int16_t quarters = Wrap16(w.qb * sb + w.qg * sg + w.qr * sr);
  const int16_t rests = Wrap16(w.rb * sb + w.rg * sg + w.rr * sr);
  return Wrap16(Wrap16(quarters + (rests >> 2)) >> 8);
}

inline uint8_t Luma16(const uint8_t* p) {
  const uint16_t sum = static_cast<uint16_t>(frame_convert::kYB * p[0] + frame_convert::kYG * p[1] +
                                             frame_convert::kYR * p[2] + frame_convert::kYOffset);
  return static_cast<uint8_t>(sum >> 8);
}

// All four luma values and the chroma pair of each 2x2 block in one loop, so that the pixels
// are split into channels once (the costly part of the vector code without byte shuffles).
void PlainRowPair(const uint8_t* __restrict row0, const uint8_t* __restrict row1, uint8_t* __restrict y0,
                  uint8_t* __restrict y1, uint8_t* __restrict uv, int width) {
  const int pairs = width / 2;
  for (int k = 0; k < pairs; ++k) {
    const uint8_t* a = row0 + 8 * k;
    const uint8_t* b = row1 + 8 * k;
    y0[2 * k] = Luma16(a);
    y0[2 * k + 1] = Luma16(a + 4);
    y1[2 * k] = Luma16(b);
    y1[2 * k + 1] = Luma16(b + 4);
    const int16_t sb = Wrap16(a[0] + a[4] + b[0] + b[4]);
    const int16_t sg = Wrap16(a[1] + a[5] + b[1] + b[5]);
    const int16_t sr = Wrap16(a[2] + a[6] + b[2] + b[6]);
    uv[2 * k] = static_cast<uint8_t>(ShiftedChroma(kSplitU, sb, sg, sr) + kChromaOffset);
    uv[2 * k + 1] = static_cast<uint8_t>(ShiftedChroma(kSplitV, sb, sg, sr) + kChromaOffset);
  }
  if (width % 2 != 0) {
    frame_convert::LumaRow(row0, y0, width - 1, width);
    frame_convert::LumaRow(row1, y1, width - 1, width);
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
