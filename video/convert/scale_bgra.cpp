#include "video/convert/scale_bgra.h"

#include "video/convert/cpu_features.h"
#include "video/convert/scale_bgra_rows.h"
#include "video/convert/scale_bgra_versions.h"

namespace {

using ScaleFunction = void (*)(const uint8_t*, int, int, int, uint8_t*, int, int, ScaleScratch&);

ScaleFunction ChooseScale() {
  if (CpuHasAvx2()) return ScaleBgraAvx2;
  if (CpuHasSsse3()) return ScaleBgraSsse3;
  return ScaleBgraPlain;
}

}  // namespace

bool IsExactHalving(int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
  return srcWidth == 2 * dstWidth && srcHeight == 2 * dstHeight;
}

void ScaleBgraPlain(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                    int dstHeight, ScaleScratch& scratch) {
  if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
  if (IsExactHalving(srcWidth, srcHeight, dstWidth, dstHeight)) {
    scale_bgra::HalveFrame(
        src, srcStride, dst, dstWidth, dstHeight,
        [](const uint8_t* r0, const uint8_t* r1, uint8_t* d, int w) { scale_bgra::HalveRow(r0, r1, d, 0, w); });
    return;
  }
  scale_bgra::BilinearFrame(
      src, srcStride, srcWidth, srcHeight, dst, dstWidth, dstHeight, scratch,
      [](const uint8_t* r0, const uint8_t* r1, int wy, uint16_t* sums, int bytes) {
        scale_bgra::VerticalRow(r0, r1, wy, sums, 0, bytes, 0, 0);
      },
      [](const uint16_t* sums, const scale_bgra::BilinearTables& t, uint8_t* d, int w) {
        scale_bgra::HorizontalRow(sums, t, d, 0, w, 0, 0);
      });
}

void ScaleBgra(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
               int dstHeight, ScaleScratch& scratch) {
  static const ScaleFunction scale = ChooseScale();
  scale(src, srcStride, srcWidth, srcHeight, dst, dstWidth, dstHeight, scratch);
}

void ScaleBgra(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
               int dstHeight) {
  ScaleScratch scratch;
  ScaleBgra(src, srcStride, srcWidth, srcHeight, dst, dstWidth, dstHeight, scratch);
}
