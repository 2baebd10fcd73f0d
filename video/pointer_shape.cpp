#include "video/pointer_shape.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr int32_t kBytesPerPixel = 4;

bool MaskBit(const uint8_t* row, int32_t x) { return (row[x / 8] & (0x80 >> (x % 8))) != 0; }

uint8_t Blend(uint8_t over, uint8_t under, uint32_t alpha) {
  return static_cast<uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}

}  // namespace

void DrawPointerShape(const PointerShape& shape, int32_t left, int32_t top, uint8_t* canvas, int32_t width,
                      int32_t height) {
  if (!canvas || shape.width <= 0 || shape.height <= 0 || shape.pitch <= 0) return;
  const bool mono = shape.kind == PointerShapeKind::Monochrome;
  const int64_t rowBytes = mono ? (shape.width + 7) / 8 : static_cast<int64_t>(shape.width) * kBytesPerPixel;
  const int64_t rows = mono ? 2 * static_cast<int64_t>(shape.height) : shape.height;
  if (shape.pitch < rowBytes || static_cast<int64_t>(shape.bits.size()) < (rows - 1) * shape.pitch + rowBytes) return;

  const int32_t x0 = std::max(0, -left);
  const int32_t y0 = std::max(0, -top);
  const int32_t x1 = std::min(shape.width, width - left);
  const int32_t y1 = std::min(shape.height, height - top);
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* out = canvas + (static_cast<size_t>(top + y) * width + left) * kBytesPerPixel;
    const uint8_t* row = shape.bits.data() + static_cast<size_t>(y) * shape.pitch;
    for (int32_t x = x0; x < x1; ++x) {
      uint8_t* p = out + static_cast<size_t>(x) * kBytesPerPixel;
      if (mono) {
        // The screen ANDed with the first mask, then XORed with the second: transparent,
        // black, white or the screen inverted.
        const uint8_t keep = MaskBit(row, x) ? 0xFF : 0x00;
        const uint8_t flip = MaskBit(row + static_cast<size_t>(shape.height) * shape.pitch, x) ? 0xFF : 0x00;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] & keep) ^ flip);
        continue;
      }
      const uint8_t* s = row + static_cast<size_t>(x) * kBytesPerPixel;  // B, G, R, A
      if (shape.kind == PointerShapeKind::Color) {
        for (int c = 0; c < 3; ++c) p[c] = Blend(s[c], p[c], s[3]);
      } else if (s[3] == 0) {
        for (int c = 0; c < 3; ++c) p[c] = s[c];
      } else {
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] ^ s[c]);
      }
    }
  }
}
