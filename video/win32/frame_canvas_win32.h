// The picture that capture and the test pattern draw into: a top-down 32-bit DIB section
// selected into a memory DC, so that GDI can draw on it and the pixels can be read directly.
#pragma once

#include <windows.h>

#include <cstdint>

class FrameCanvas {
 public:
  FrameCanvas() = default;
  ~FrameCanvas();
  FrameCanvas(const FrameCanvas&) = delete;
  FrameCanvas& operator=(const FrameCanvas&) = delete;

  // Releases what it holds, then makes a width x height canvas; false (and nothing held)
  // when the DC or the bitmap cannot be made.
  bool Create(int32_t width, int32_t height);
  void Destroy();

  HDC Dc() const { return dc_; }
  // Rows top to bottom, stride width x 4, bytes B, G, R, X; null when there is no canvas.
  uint8_t* Pixels() const { return pixels_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  uint8_t* pixels_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
};
