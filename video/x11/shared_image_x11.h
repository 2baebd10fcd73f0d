// The MIT-SHM image of the captured rectangle: a segment of our own that the server writes
// the screen's rows into (the CPU-readable copy), in the server's pixel layout.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

#include "video/screen_device.h"

class X11SharedImage {
 public:
  // Makes the image of width x height on display and has the server attach its segment; true
  // when one is held already. Nothing is held after a failure, whose X error (if any) stays
  // in t_lastError.
  bool Create(Display* display, int32_t width, int32_t height);
  // Detaches and frees the image; to be called before the display is closed.
  void Destroy();

  XImage* Image() const { return image_; }

  // The rows of band (image rows, an empty band reads nothing) from the rectangle whose
  // top-left corner is (left, top) on root, into the same rows of the image: whether the
  // server answered.
  bool ReadRows(Window root, int left, int top, RowBand band);

 private:
  Display* display_ = nullptr;
  XShmSegmentInfo shm_ = {};
  XImage* image_ = nullptr;
};
