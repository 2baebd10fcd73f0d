// Each version of the NV12 conversion, for tests and benchmarks that compare them; the
// program calls ConvertToNV12 (video/frame_convert.h), which chooses one.
#pragma once

#include <cstddef>
#include <cstdint>

// Each version writes the two planes where it is told (ConvertToNV12Planes); the forms with
// one destination put them one after the other, as in an NV12 frame.

// Portable C++, the reference every other version must match byte for byte.
void ConvertToNV12PlanesPlain(const uint8_t* src, int srcStride, int width, int height, uint8_t* planeY,
                              uint8_t* planeUV);

// Only where the processor has the instruction set (video/cpu_features.h); on other
// processors these are not built and forward to the portable version.
void ConvertToNV12PlanesSsse3(const uint8_t* src, int srcStride, int width, int height, uint8_t* planeY,
                              uint8_t* planeUV);
void ConvertToNV12PlanesAvx2(const uint8_t* src, int srcStride, int width, int height, uint8_t* planeY,
                             uint8_t* planeUV);

inline uint8_t* ChromaPlaneOf(uint8_t* dst, int width, int height) {
  return dst + static_cast<std::size_t>(width > 0 ? width : 0) * static_cast<std::size_t>(height > 0 ? height : 0);
}
inline void ConvertToNV12Plain(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst) {
  ConvertToNV12PlanesPlain(src, srcStride, width, height, dst, ChromaPlaneOf(dst, width, height));
}
inline void ConvertToNV12Ssse3(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst) {
  ConvertToNV12PlanesSsse3(src, srcStride, width, height, dst, ChromaPlaneOf(dst, width, height));
}
inline void ConvertToNV12Avx2(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst) {
  ConvertToNV12PlanesAvx2(src, srcStride, width, height, dst, ChromaPlaneOf(dst, width, height));
}
