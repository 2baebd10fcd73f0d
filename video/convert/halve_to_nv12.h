// Exact halving and NV12 conversion of one frame in a single pass over the source (the
// common 3840x2160 display sent at 1920x1080): the frame goes in bands of rows, each halved
// into a small buffer and converted while it is still in the cache. The bytes are those of
// ScaleBgra followed by ConvertToNV12; only the memory traffic of the halved picture is saved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/convert/scale_bgra.h"

// Destination rows per band: a band of a 1920-wide picture (1920 x 48 x 4 bytes, 360 KB)
// fits the second-level cache of the processors we run on.
constexpr int kHalvingBandRows = 48;

// The band buffer HalveToNV12 needs.
size_t HalvingBandBytes(int dstWidth, int dstHeight);

// src: 2 x dstWidth by 2 x dstHeight BGRX pixels, rows srcStride bytes apart. dst receives
// Nv12FrameBytes(dstWidth, dstHeight) bytes. band: HalvingBandBytes(dstWidth, dstHeight).
void HalveToNV12(const uint8_t* src, int srcStride, int dstWidth, int dstHeight, uint8_t* band, ScaleScratch& scratch,
                 uint8_t* dst);
