#include "video/win32/left_out_window_win32.h"

#include <atomic>

namespace {

std::atomic<HWND> leftOutWindow{nullptr};

}  // namespace

void SetWindowLeftOutOfCapture(HWND window) { leftOutWindow.store(window); }

BOOL WINAPI LeftOutWindowRect(RECT* rect) {
  const HWND window = leftOutWindow.load();
  if (!window || !IsWindowVisible(window) || IsIconic(window)) return FALSE;
  // The process is aware of each monitor's DPI: the rectangle is in physical pixels, as the
  // duplication's are.
  return GetWindowRect(window, rect);
}
