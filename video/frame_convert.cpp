#include "video/frame_convert.h"

#include "video/cpu_features.h"
#include "video/frame_convert_pixels.h"
#include "video/frame_convert_versions.h"

namespace {

using ConvertFunction = void (*)(const uint8_t*, int, int, int, uint8_t*);

ConvertFunction ChooseConvert() {
  if (CpuHasAvx2()) return ConvertToNV12Avx2;
  if (CpuHasSsse3()) return ConvertToNV12Ssse3;
  return ConvertToNV12Plain;
}

// Luma and chroma in separate simple loops over restrict pointers, which the compiler turns
// into vector code for the baseline instruction set.
void PlainRowPair(const uint8_t* __restrict row0, const uint8_t* __restrict row1,
                  uint8_t* __restrict y0, uint8_t* __restrict y1, uint8_t* __restrict uv,
                  int width) {
  frame_convert::LumaRow(row0, y0, 0, width);
  frame_convert::LumaRow(row1, y1, 0, width);
  frame_convert::ChromaRow(row0, row1, uv, 0, width / 2);
}

}  // namespace

size_t Nv12FrameBytes(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
}

void ConvertToNV12Plain(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst) {
  frame_convert::ConvertFrame(src, srcStride, width, height, dst, PlainRowPair);
}

void ConvertToNV12(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst) {
  static const ConvertFunction convert = ChooseConvert();
  convert(src, srcStride, width, height, dst);
}
