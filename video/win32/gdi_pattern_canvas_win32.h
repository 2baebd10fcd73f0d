// The pattern's canvas on Windows: GDI drawing on a FrameCanvas, with the font and brushes
// made once per run.
#pragma once

#include <windows.h>

#include <vector>

#include "video/pattern_canvas.h"
#include "video/win32/frame_canvas_win32.h"

class GdiPatternCanvas : public PatternCanvas {
 public:
  GdiPatternCanvas() = default;
  ~GdiPatternCanvas() override;
  GdiPatternCanvas(const GdiPatternCanvas&) = delete;
  GdiPatternCanvas& operator=(const GdiPatternCanvas&) = delete;

  bool Open(int32_t width, int32_t height, const CanvasStyle& style) override;
  void FillRect(const CanvasRect& rect, CanvasColor color) override;
  void DrawCenteredText(const WideString& text, const CanvasRect& rect) override;
  void Flush() override;
  const uint8_t* Pixels() const override { return canvas_.Pixels(); }
  int32_t Stride() const override { return canvas_.Width() * 4; }
  void Close() override;

 private:
  struct Brush {
    CanvasColor color;
    HBRUSH brush;
  };

  FrameCanvas canvas_;
  HFONT font_ = nullptr;
  HGDIOBJ previousFont_ = nullptr;
  std::vector<Brush> brushes_;
};
