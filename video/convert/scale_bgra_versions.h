// Each version of ScaleBgra (video/scale_bgra.h), for tests and benchmarks that compare them.
#pragma once

#include <cstdint>

#include "video/convert/scale_bgra.h"

// Portable C++, the reference every other version must match byte for byte.
void ScaleBgraPlain(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                    int dstHeight, ScaleScratch& scratch);

// Only where the processor has the instruction set (video/cpu_features.h); on other
// processors these forward to the portable version.
void ScaleBgraSsse3(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                    int dstHeight, ScaleScratch& scratch);
void ScaleBgraAvx2(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                   int dstHeight, ScaleScratch& scratch);
