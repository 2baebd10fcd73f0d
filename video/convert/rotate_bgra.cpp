#include "video/convert/rotate_bgra.h"

#include <algorithm>
#include <cstring>

#include "video/convert/quarter_turn.h"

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
  const QuarterTurn turn(sourceWidth, sourceHeight, quarterTurns, destinationWidth, destinationHeight);
  const size_t destinationPitch = static_cast<size_t>(destinationWidth) * kBytesPerPixel;

  if (turn.turns == 0) {
    for (int32_t y = 0; y < turn.height; ++y) {
      std::memcpy(destination + y * destinationPitch, source + y * sourcePitch, turn.width * kBytesPerPixel);
    }
    return;
  }
  for (int32_t y = 0; y < turn.height; ++y) {
    uint8_t* out = destination + y * destinationPitch;
    for (int32_t x = 0; x < turn.width; ++x) {
      int32_t sx = 0;
      int32_t sy = 0;
      turn.SourceOf(x, y, sx, sy);
      std::memcpy(out + x * kBytesPerPixel, source + sy * sourcePitch + sx * kBytesPerPixel, kBytesPerPixel);
    }
  }
}
