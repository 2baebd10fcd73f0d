// Pictures for the conversion and scaling tests: random BGRX images with a fixed seed.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

// Each byte random, or (extremes) each byte 0 or 255, which drives the sums and products of
// the SIMD versions to their limits.
inline std::vector<uint8_t> RandomImage(int stride, int height, uint32_t seed, bool extremes) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> image(static_cast<size_t>(stride) * static_cast<size_t>(height));
  for (uint8_t& b : image) {
    const uint32_t r = rng();
    b = extremes ? static_cast<uint8_t>((r & 1) ? 255 : 0) : static_cast<uint8_t>(r);
  }
  return image;
}

inline std::vector<uint8_t> SolidImage(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
  std::vector<uint8_t> image(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (size_t i = 0; i < image.size(); i += 4) {
    image[i] = b;
    image[i + 1] = g;
    image[i + 2] = r;
    image[i + 3] = 0;
  }
  return image;
}
