#include "app/window_win32.h"

#include "app/log.h"
#include "app/window_ids.h"

HWND MainWindow = nullptr;
UINT CurrentDpi = 96;

void BuildFonts() {}

void LayoutControls() {}

namespace {

void PaintWhite(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EndPaint(window, &ps);
}

}  // namespace

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      MainWindow = window;
      CurrentDpi = GetDpiForWindow(window);
      BuildFonts();
      LayoutControls();
      return 0;
    case WM_TIMER:
      if (wParam == TIMER_QUIT) PostMessageW(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      Log("closing");
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_PAINT:
      PaintWhite(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
