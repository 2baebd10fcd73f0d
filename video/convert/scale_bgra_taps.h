// Source positions and weights of the bilinear path, shared by every version of ScaleBgra.
#pragma once

#include <cstdint>

#include "video/convert/scale_bgra.h"

namespace scale_bgra {

// Weights are in 256ths: the second of the pair gets weight, the first 256 - weight.
constexpr int kWeightOne = 256;
constexpr int kWeightBits = 8;

struct BilinearTap {
  int index;   // first of the two source samples read
  int weight;  // 0..256
};

// Destination sample i of dstSize taken from srcSize samples, centres aligned: position
// s = (i + 0.5) x srcSize / dstSize - 0.5. Before the first sample it clamps to the first
// with weight 0; at or past the last it uses the last pair with weight 256, so the last
// sample is read in full. A single source sample is used alone (index 0, weight 0); the
// second of the pair is then the same sample, see SecondIndex.
BilinearTap ComputeTap(int i, int srcSize, int dstSize);

// The second sample of a pair, kept inside a source of srcSize samples.
int SecondIndex(int index, int srcSize);

// The scratch memory as plain pointers: the SIMD files use no standard-library templates
// (see scale_bgra_rows.h on linkage).
struct BilinearTables {
  const int32_t* columnIndex;
  const int32_t* columnWeight;
  const int32_t* columnWeightX4;
  uint16_t* rowSums;
};

// Fills the column tables for dstWidth columns and sizes the row sums for (srcWidth + 1)
// pixels of 4 channels: the extra pixel repeats the last one so that every pair (c, c + 1)
// is readable. Allocates only when a size grows.
BilinearTables PrepareBilinear(int srcWidth, int dstWidth, ScaleScratch& scratch);

}  // namespace scale_bgra
