// What the NV12 conversion approximates in integers: BT.709 in limited range, computed exactly.
#pragma once

#include <cstdint>

struct Bt709 {
  double y, u, v;
};

inline Bt709 ExactBt709(uint8_t r, uint8_t g, uint8_t b) {
  constexpr double kKr = 0.2126;
  constexpr double kKb = 0.0722;
  constexpr double kKg = 1.0 - kKr - kKb;
  const double luma = kKr * r + kKg * g + kKb * b;  // 0..255
  return {16.0 + 219.0 * luma / 255.0, 128.0 + 224.0 * (b - luma) / (2.0 * (1.0 - kKb)) / 255.0,
          128.0 + 224.0 * (r - luma) / (2.0 * (1.0 - kKr)) / 255.0};
}
