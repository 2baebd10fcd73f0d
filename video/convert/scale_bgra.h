// Scaling of BGRX pictures to the coded size: an exact 2x2 mean when the picture halves in
// both directions, bilinear with 8-bit weights otherwise.
#pragma once

#include <cstdint>
#include <vector>

// The bilinear path's per-call work memory. A caller that scales every frame keeps one and
// passes it in, so that after the first frame nothing is allocated.
struct ScaleScratch {
  std::vector<int32_t> columnIndex;     // left source column of each destination column
  std::vector<int32_t> columnWeight;    // (256 - w) | w << 16 for that column pair
  std::vector<int32_t> columnWeightX4;  // the same four times: one vector load per column
  std::vector<uint16_t> rowSums;        // one source row after the vertical pass
};

// Source width and height are exactly twice the destination's.
bool IsExactHalving(int srcWidth, int srcHeight, int dstWidth, int dstHeight);

// src: rows srcStride bytes apart, B, G, R, X per pixel; dst: dstWidth x dstHeight, stride
// dstWidth x 4. Halving averages each byte, X too; bilinear sets X to 255. Empty sizes do
// nothing. Uses the fastest version the processor supports; every version gives the same bytes.
void ScaleBgra(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
               int dstHeight, ScaleScratch& scratch);

// The same with scratch memory of its own for this call.
void ScaleBgra(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
               int dstHeight);
