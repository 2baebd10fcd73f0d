#include "video/memory_canvas.h"

#include <algorithm>
#include <cstring>

MemoryCanvas::MemoryCanvas(std::unique_ptr<TextRenderer> text) : text_(std::move(text)) {}

bool MemoryCanvas::Open(int32_t width, int32_t height, const CanvasStyle& style) {
  Close();
  if (width <= 0 || height <= 0) return false;
  pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  width_ = width;
  height_ = height;
  textColor_ = style.textColor;
  textReady_ = text_ && text_->Open(style.textHeight);
  return true;
}

void MemoryCanvas::FillRect(const CanvasRect& rect, CanvasColor color) {
  // Clipped to the picture, as GDI clips to its bitmap.
  const int32_t left = std::max(rect.left, 0);
  const int32_t top = std::max(rect.top, 0);
  const int32_t right = std::min(rect.right, width_);
  const int32_t bottom = std::min(rect.bottom, height_);
  if (left >= right || top >= bottom) return;
  const uint8_t pixel[4] = {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                            static_cast<uint8_t>(color), 0};
  // One row pixel by pixel, the others copied from it: a whole-picture fill is a frame's
  // main cost.
  const size_t rowBytes = static_cast<size_t>(right - left) * 4;
  uint8_t* first = pixels_.data() + (static_cast<size_t>(top) * width_ + left) * 4;
  for (size_t i = 0; i < rowBytes; i += 4) std::memcpy(first + i, pixel, 4);
  for (int32_t y = top + 1; y < bottom; ++y) {
    std::memcpy(pixels_.data() + (static_cast<size_t>(y) * width_ + left) * 4, first, rowBytes);
  }
}

void MemoryCanvas::DrawCenteredText(const WideString& text, const CanvasRect& rect) {
  if (!textReady_ || pixels_.empty()) return;
  text_->DrawCentered(text, rect, textColor_, pixels_.data(), Stride(), width_, height_);
}

void MemoryCanvas::Close() {
  pixels_.clear();
  pixels_.shrink_to_fit();
  width_ = 0;
  height_ = 0;
  textReady_ = false;
}
