// An HDR desktop's image as the 8-bit sRGB picture the canvas holds. With HDR on, Windows
// composes the desktop in linear scRGB (R16G16B16A16_FLOAT, 1.0 = 80 nits) and shows SDR
// content with its white at the "SDR content brightness" the user set. Mapping that white to
// full scale and sRGB-encoding gives what the same desktop shows on an SDR screen; brighter
// HDR highlights and colours outside sRGB are clipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ScrgbToSrgb {
 public:
  ScrgbToSrgb() { SetSdrWhite(1.0f); }

  // The scRGB value of SDR white (the output's SDR white level in nits / 80). Rebuilds the
  // table when it changes; a value that is not above 0 counts as 1.
  void SetSdrWhite(float sdrWhite);
  float SdrWhite() const { return sdrWhite_; }

  // One channel: the half-precision bits of a linear scRGB value to its sRGB byte.
  uint8_t Encode(uint16_t half) const { return table_[half]; }

  // A picture of 8-byte pixels (R, G, B, A halves) turned by quarterTurns clockwise into a
  // BGRX destination, as CopyBgraRotated turns and clips; the fourth byte is 255.
  void CopyRotated(const uint8_t* source, size_t sourcePitch, int32_t sourceWidth, int32_t sourceHeight,
                   int32_t quarterTurns, uint8_t* destination, int32_t destinationWidth,
                   int32_t destinationHeight) const;

 private:
  float sdrWhite_ = 0.0f;
  std::vector<uint8_t> table_;  // every half's byte: 64 KiB, three look-ups a pixel
};

// The value of IEEE 754 half-precision bits.
float HalfToFloat(uint16_t half);
