#include "video/convert/scale_bgra_taps.h"

#include <cmath>

namespace scale_bgra {

BilinearTap ComputeTap(int i, int srcSize, int dstSize) {
  if (srcSize < 2) return {0, 0};
  const double s = (i + 0.5) * srcSize / dstSize - 0.5;
  int index = static_cast<int>(std::floor(s));
  double f = s - index;
  if (index < 0) {
    index = 0;
    f = 0.0;
  }
  if (index >= srcSize - 1) {
    index = srcSize - 2;
    f = 1.0;
  }
  return {index, static_cast<int>(f * kWeightOne)};
}

int SecondIndex(int index, int srcSize) { return index + 1 < srcSize ? index + 1 : index; }

BilinearTables PrepareBilinear(int srcWidth, int dstWidth, ScaleScratch& scratch) {
  const size_t columns = static_cast<size_t>(dstWidth);
  scratch.columnIndex.resize(columns);
  scratch.columnWeight.resize(columns);
  scratch.columnWeightX4.resize(columns * 4);
  for (int j = 0; j < dstWidth; ++j) {
    const BilinearTap tap = ComputeTap(j, srcWidth, dstWidth);
    scratch.columnIndex[static_cast<size_t>(j)] = tap.index;
    const int32_t pair = (kWeightOne - tap.weight) | (tap.weight << 16);
    scratch.columnWeight[static_cast<size_t>(j)] = pair;
    for (size_t k = 0; k < 4; ++k) scratch.columnWeightX4[4 * static_cast<size_t>(j) + k] = pair;
  }
  scratch.rowSums.resize((static_cast<size_t>(srcWidth) + 1) * 4);
  return {scratch.columnIndex.data(), scratch.columnWeight.data(), scratch.columnWeightX4.data(),
          scratch.rowSums.data()};
}

}  // namespace scale_bgra
