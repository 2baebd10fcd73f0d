// Each version of the NV12 conversion, for tests and benchmarks that compare them; the
// program calls ConvertToNV12 (video/frame_convert.h), which chooses one.
#pragma once

#include <cstdint>

// Portable C++, the reference every other version must match byte for byte.
void ConvertToNV12Plain(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst);

// Only where the processor has the instruction set (video/cpu_features.h); on other
// processors these are not built and forward to the portable version.
void ConvertToNV12Ssse3(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst);
void ConvertToNV12Avx2(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst);
