#include "video/convert/rotate_bgra.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kBytesPerPixel = 4;

}  // namespace

void CopyBgraRotated(const uint8_t* source, size_t sourcePitch, int32_t sourceWidth, int32_t sourceHeight,
                     int32_t quarterTurns, uint8_t* destination, int32_t destinationWidth,
                     int32_t destinationHeight) {
  if (!source || !destination || sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 ||
      destinationHeight <= 0) {
    return;
  }
  // A row never reaches past its pitch, whatever the width says.
  sourceWidth = std::min<int32_t>(sourceWidth, static_cast<int32_t>(sourcePitch / kBytesPerPixel));
  if (sourceWidth <= 0) return;
  const int32_t turns = ((quarterTurns % 4) + 4) % 4;
  const bool sideways = turns % 2 == 1;
  const int32_t turnedWidth = sideways ? sourceHeight : sourceWidth;
  const int32_t turnedHeight = sideways ? sourceWidth : sourceHeight;
  const int32_t width = std::min(destinationWidth, turnedWidth);
  const int32_t height = std::min(destinationHeight, turnedHeight);
  const size_t destinationPitch = static_cast<size_t>(destinationWidth) * kBytesPerPixel;

  if (turns == 0) {
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(destination + y * destinationPitch, source + y * sourcePitch, width * kBytesPerPixel);
    }
    return;
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = destination + y * destinationPitch;
    for (int32_t x = 0; x < width; ++x) {
      // The source pixel that one, two or three clockwise turns bring to (x, y).
      int32_t sx = 0;
      int32_t sy = 0;
      if (turns == 1) {
        sx = y;
        sy = sourceHeight - 1 - x;
      } else if (turns == 2) {
        sx = sourceWidth - 1 - x;
        sy = sourceHeight - 1 - y;
      } else {
        sx = sourceWidth - 1 - y;
        sy = x;
      }
      std::memcpy(out + x * kBytesPerPixel, source + sy * sourcePitch + sx * kBytesPerPixel, kBytesPerPixel);
    }
  }
}
