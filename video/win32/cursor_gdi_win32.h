// The user's pointer drawn into the canvas with GDI: the system's cursor as it shows now, placed
// with its hot spot on the pointer's position on the display.
#pragma once

#include <windows.h>

#include <cstdint>

#include "video/win32/screen_system_calls_win32.h"

class GdiCursor {
 public:
  explicit GdiCursor(const ScreenSystemCalls& calls) : calls_(calls) {}

  // Draws the showing cursor into canvas (a DC whose origin is the display's top-left corner
  // at left, top on the desktop); nothing when none shows or there is no canvas.
  void Draw(HDC canvas, int32_t left, int32_t top);

 private:
  const ScreenSystemCalls calls_;
  // Reading a cursor's hot spot makes two bitmaps; it is done once per cursor shape.
  HCURSOR cachedCursor_ = nullptr;
  DWORD hotSpotX_ = 0;
  DWORD hotSpotY_ = 0;
};
