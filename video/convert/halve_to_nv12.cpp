#include "video/convert/halve_to_nv12.h"

#include "video/convert/frame_convert.h"

size_t HalvingBandBytes(int dstWidth, int dstHeight) {
  const int rows = dstHeight < kHalvingBandRows ? dstHeight : kHalvingBandRows;
  return static_cast<size_t>(dstWidth > 0 ? dstWidth : 0) * static_cast<size_t>(rows > 0 ? rows : 0) * 4;
}

void HalveToNV12(const uint8_t* src, int srcStride, int dstWidth, int dstHeight, uint8_t* band, ScaleScratch& scratch,
                 uint8_t* dst) {
  if (dstWidth <= 0 || dstHeight <= 0) return;
  const size_t w = static_cast<size_t>(dstWidth);
  uint8_t* planeY = dst;
  uint8_t* planeUV = dst + w * static_cast<size_t>(dstHeight);
  const int srcWidth = dstWidth * 2;
  // Bands start on even rows, so each row pair of the conversion lies in one band and the
  // chroma rows of the bands follow each other.
  for (int top = 0; top < dstHeight; top += kHalvingBandRows) {
    const int rows = dstHeight - top < kHalvingBandRows ? dstHeight - top : kHalvingBandRows;
    const uint8_t* bandSource = src + static_cast<ptrdiff_t>(srcStride) * 2 * top;
    ScaleBgra(bandSource, srcStride, srcWidth, rows * 2, band, dstWidth, rows, scratch);
    ConvertToNV12Planes(band, dstWidth * 4, dstWidth, rows, planeY + w * static_cast<size_t>(top),
                        planeUV + w * static_cast<size_t>(top / 2));
  }
}
