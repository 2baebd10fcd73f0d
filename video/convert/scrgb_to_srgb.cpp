#include "video/convert/scrgb_to_srgb.h"

#include <cmath>
#include <cstring>

#include "video/convert/quarter_turn.h"

namespace {

constexpr size_t kSourceBytesPerPixel = 8;
constexpr size_t kBytesPerPixel = 4;

// The sRGB transfer function of a linear value in [0, 1], as a byte.
uint8_t SrgbByte(double linear) {
  const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(encoded * 255.0));
}

// Three 16-bit loads and three look-ups a pixel (R, G and B; A unused), in the byte order of
// both systems this runs on (little-endian). The pointers do not overlap: told so, the
// compiler keeps the loads of one pixel ahead of the store of the last (a fifth faster).
void ConvertRow(const uint8_t* __restrict in, uint8_t* __restrict out, int32_t pixels,
                const uint8_t* __restrict table) {
  for (int32_t x = 0; x < pixels; ++x) {
    uint16_t r = 0;
    uint16_t g = 0;
    uint16_t b = 0;
    std::memcpy(&r, in + x * kSourceBytesPerPixel, 2);
    std::memcpy(&g, in + x * kSourceBytesPerPixel + 2, 2);
    std::memcpy(&b, in + x * kSourceBytesPerPixel + 4, 2);
    const uint32_t bgrx =
        0xFF000000u | (static_cast<uint32_t>(table[r]) << 16) | (static_cast<uint32_t>(table[g]) << 8) | table[b];
    std::memcpy(out + x * kBytesPerPixel, &bgrx, kBytesPerPixel);
  }
}

}  // namespace

float HalfToFloat(uint16_t half) {
  const int exponent = (half >> 10) & 0x1F;
  const int mantissa = half & 0x3FF;
  float value = 0.0f;
  if (exponent == 0) {
    value = std::ldexp(static_cast<float>(mantissa), -24);  // zero or subnormal
  } else if (exponent == 31) {
    value = mantissa == 0 ? INFINITY : NAN;
  } else {
    value = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
  }
  return (half & 0x8000) != 0 ? -value : value;
}

void ScrgbToSrgb::SetSdrWhite(float sdrWhite) {
  if (!(sdrWhite > 0.0f)) sdrWhite = 1.0f;
  if (sdrWhite == sdrWhite_ && !table_.empty()) return;
  sdrWhite_ = sdrWhite;
  table_.resize(65536);
  for (uint32_t bits = 0; bits < 65536; ++bits) {
    const float value = HalfToFloat(static_cast<uint16_t>(bits));
    // Negative values (colours outside sRGB) and NaN are black; beyond white is white.
    double linear = std::isnan(value) ? 0.0 : static_cast<double>(value) / sdrWhite_;
    linear = linear < 0.0 ? 0.0 : (linear > 1.0 ? 1.0 : linear);
    table_[bits] = SrgbByte(linear);
  }
}

void ScrgbToSrgb::CopyRotated(const uint8_t* source, size_t sourcePitch, int32_t sourceWidth, int32_t sourceHeight,
                              int32_t quarterTurns, uint8_t* destination, int32_t destinationWidth,
                              int32_t destinationHeight) const {
  const QuarterTurn turn = QuarterTurn::ForCopy(source, sourcePitch, kSourceBytesPerPixel, sourceWidth, sourceHeight,
                                                quarterTurns, destination, destinationWidth, destinationHeight);
  const size_t destinationPitch = static_cast<size_t>(destinationWidth) * kBytesPerPixel;
  const uint8_t* table = table_.data();
  for (int32_t y = 0; y < turn.height; ++y) {
    uint8_t* out = destination + y * destinationPitch;
    if (turn.turns == 0) {
      ConvertRow(source + y * sourcePitch, out, turn.width, table);
      continue;
    }
    for (int32_t x = 0; x < turn.width; ++x) {
      int32_t sx = 0;
      int32_t sy = 0;
      turn.SourceOf(x, y, sx, sy);
      ConvertRow(source + sy * sourcePitch + sx * kSourceBytesPerPixel, out + x * kBytesPerPixel, 1, table);
    }
  }
}
