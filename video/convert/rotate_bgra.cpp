#include "video/convert/rotate_bgra.h"

#include <cstring>

#include "video/convert/quarter_turn.h"

namespace {

constexpr size_t kBytesPerPixel = 4;

}  // namespace

void CopyBgraRotated(const uint8_t* source, size_t sourcePitch, int32_t sourceWidth, int32_t sourceHeight,
                     int32_t quarterTurns, uint8_t* destination, int32_t destinationWidth,
                     int32_t destinationHeight) {
  const QuarterTurn turn = QuarterTurn::ForCopy(source, sourcePitch, kBytesPerPixel, sourceWidth, sourceHeight,
                                                quarterTurns, destination, destinationWidth, destinationHeight);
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
