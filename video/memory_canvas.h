// A canvas in a plain BGRX buffer: rectangles are filled here, text is drawn by a
// TextRenderer (none: no text).
#pragma once

#include <memory>
#include <vector>

#include "video/pattern_canvas.h"

class TextRenderer {
 public:
  virtual ~TextRenderer() = default;
  // Prepares glyphs of the given character height in pixels; false when no text can be drawn.
  virtual bool Open(int32_t pixelHeight) = 0;
  // Blends one antialiased line, centred both ways in rect, into the BGRX picture.
  virtual void DrawCentered(const WideString& text, const CanvasRect& rect, CanvasColor color, uint8_t* pixels,
                            int32_t stride, int32_t width, int32_t height) = 0;
};

class MemoryCanvas : public PatternCanvas {
 public:
  explicit MemoryCanvas(std::unique_ptr<TextRenderer> text = nullptr);

  bool Open(int32_t width, int32_t height, const CanvasStyle& style) override;
  void FillRect(const CanvasRect& rect, CanvasColor color) override;
  void DrawCenteredText(const WideString& text, const CanvasRect& rect) override;
  void Flush() override {}
  const uint8_t* Pixels() const override { return pixels_.data(); }
  int32_t Stride() const override { return width_ * 4; }
  void Close() override;

 private:
  std::unique_ptr<TextRenderer> text_;
  bool textReady_ = false;
  CanvasColor textColor_ = 0;
  std::vector<uint8_t> pixels_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};
