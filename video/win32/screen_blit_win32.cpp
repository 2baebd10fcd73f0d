#include "video/win32/screen_blit_win32.h"

BlitResult BlitDisplay(const ScreenSystemCalls& calls, const FrameCanvas& canvas, const DisplayInfo& display) {
  BlitResult result;
  if (!canvas.Dc()) return result;
  HDC screen = GetDC(nullptr);
  if (!screen) {
    result.code = GetLastError();
    return result;
  }
  // SRCCOPY alone: CAPTUREBLT makes the system hide and redraw the user's own cursor for every
  // copy, so it blinks at the capture rate, and with desktop composition the screen's DC is
  // the composed desktop, layered windows included.
  if (calls.bitBlt(canvas.Dc(), 0, 0, canvas.Width(), canvas.Height(), screen, display.left, display.top, SRCCOPY)) {
    result.kind = BlitResult::Ok;
  } else {
    result.code = GetLastError();
  }
  ReleaseDC(nullptr, screen);
  return result;
}
