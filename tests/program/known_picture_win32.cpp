// Shows a known picture on the whole Wine desktop for the screen end-to-end test, and puts the
// pointer at a known place on it:
//   qv-known-picture SECONDS [CLASS]
// A top-most borderless window covers the primary display with a grid of solid blocks whose
// edges lie on even pixels, so that both rows and both columns of every 2x2 block of the NV12
// chroma are one colour (the column left of a block's first pair is its neighbour's). Once the
// window is painted and the pointer placed, it prints what a checker needs, one item a line:
//   size W H
//   block LEFT TOP RIGHT BOTTOM 0xBBGGRR    (right and bottom exclusive; COLORREF order)
//   pointer X Y
//   cursor HOTX HOTY WIDTH HEIGHT           (the arrow's hot spot and size)
//   foreground CLASS                        (the foreground window's class, or "-")
//   ready
// and then keeps the window where it is for SECONDS. 2.5 s after "ready" it moves the pointer
// once, to the middle of another block, and prints
//   moved T X Y
// with T the time just after the move, in seconds of the performance counter as the link's
// timestamps count them. With CLASS, it first waits until a visible top-level window of that
// class exists, and covers it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kColumns = 8;
constexpr int kRows = 4;
// Pure colours whose conversion is known by heart, then mixtures whose chroma sums round.
constexpr COLORREF kFixedColours[] = {RGB(255, 255, 255), RGB(0, 0, 0),          RGB(255, 0, 0),       RGB(0, 255, 0),
                                      RGB(0, 0, 255),     RGB(0x12, 0x17, 0x29), RGB(0x17, 0xBF, 0xDB)};
constexpr int kFixedCount = static_cast<int>(sizeof(kFixedColours) / sizeof(kFixedColours[0]));

constexpr DWORD kMoveAfterMs = 2500;

int g_width = 0;
int g_height = 0;

// Edge k of n across a side of the given length, on an even pixel.
int Edge(int k, int n, int length) { return k == n ? length : (k * length / n) & ~1; }

COLORREF BlockColour(int index) {
  if (index < kFixedCount) return kFixedColours[index];
  return RGB((index * 53 + 17) & 0xFF, (index * 97 + 101) & 0xFF, (index * 29 + 200) & 0xFF);
}

RECT BlockRect(int column, int row) {
  return RECT{Edge(column, kColumns, g_width), Edge(row, kRows, g_height), Edge(column + 1, kColumns, g_width),
              Edge(row + 1, kRows, g_height)};
}

void PaintBlocks(HDC dc) {
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const RECT r = BlockRect(column, row);
      HBRUSH brush = CreateSolidBrush(BlockColour(row * kColumns + column));
      FillRect(dc, &r, brush);
      DeleteObject(brush);
    }
  }
}

LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    PaintBlocks(dc);
    EndPaint(window, &paint);
    return 0;
  }
  // Nothing of the background may show between paints.
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcW(window, message, wParam, lParam);
}

// True once the screen itself (not just the window) shows every block's colour at its centre:
// Wine hands the window's pixels to the X server a moment after the paint.
bool ScreenShowsBlocks() {
  HDC screen = GetDC(nullptr);
  if (!screen) return false;
  bool shown = true;
  for (int row = 0; row < kRows && shown; ++row) {
    for (int column = 0; column < kColumns && shown; ++column) {
      const RECT r = BlockRect(column, row);
      shown =
          GetPixel(screen, (r.left + r.right) / 2, (r.top + r.bottom) / 2) == BlockColour(row * kColumns + column);
    }
  }
  ReleaseDC(nullptr, screen);
  return shown;
}

// Whole seconds of the counter plus the remainder's fraction, so that the value is the one the
// program stamps frames with at the same moment.
double CounterSeconds() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart / frequency.QuadPart) +
         static_cast<double>(counter.QuadPart % frequency.QuadPart) / static_cast<double>(frequency.QuadPart);
}

POINT BlockCentre(int column, int row) {
  const RECT r = BlockRect(column, row);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qv-known-picture SECONDS\n");
    return 2;
  }
  const DWORD lifetime = static_cast<DWORD>(_wtoi(argv[1]) * 1000);
  const wchar_t* cover = argc >= 3 ? argv[2] : nullptr;
  // Physical pixels, as the capture sees them.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  g_width = GetSystemMetrics(SM_CXSCREEN);
  g_height = GetSystemMetrics(SM_CYSCREEN);
  if (g_width <= 0 || g_height <= 0 || ((g_width | g_height) & 1) != 0) {
    std::fprintf(stderr, "known-picture: the screen is %dx%d, not an even size\n", g_width, g_height);
    return 1;
  }

  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = PictureProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = arrow;
  wc.lpszClassName = L"QvKnownPicture";
  if (!RegisterClassW(&wc)) return 1;
  // Top-most and never activated: it is shown over the program's window, which stays the
  // foreground window (see below).
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, wc.lpszClassName, L"", WS_POPUP,
                                0, 0, g_width, g_height, nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) return 1;
  if (cover) {
    constexpr DWORD kCoverWaitMs = 20000;
    const DWORD start = GetTickCount();
    HWND other = nullptr;
    while (!(other = FindWindowW(cover, nullptr)) || !IsWindowVisible(other)) {
      if (GetTickCount() - start > kCoverWaitMs) {
        std::fprintf(stderr, "known-picture: no visible window to cover\n");
        return 1;
      }
      Pump();
      Sleep(20);
    }
    // Wine keeps a cursor per input queue, and another process reads only the foreground
    // queue's; a cursor handle of another process cannot be drawn there. The pointer first
    // passes over the covered window, so that its own process sets its own arrow, which it
    // can draw; this window then takes the screen without taking the foreground.
    RECT r = {};
    GetWindowRect(other, &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Sleep(300);
  }
  SetWindowPos(window, HWND_TOPMOST, 0, 0, g_width, g_height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  UpdateWindow(window);
  constexpr DWORD kShowWaitMs = 10000;
  const DWORD shownWait = GetTickCount();
  while (!ScreenShowsBlocks()) {
    if (GetTickCount() - shownWait > kShowWaitMs) {
      std::fprintf(stderr, "known-picture: the screen does not show the blocks\n");
      return 1;
    }
    Pump();
    Sleep(20);
  }

  // The pointer in the middle of a block, well inside it whatever the cursor's size.
  const POINT pointer = BlockCentre(2, 1);
  if (!SetCursorPos(pointer.x, pointer.y)) return 1;
  Pump();

  ICONINFO icon = {};
  if (!GetIconInfo(arrow, &icon)) return 1;
  if (icon.hbmMask) DeleteObject(icon.hbmMask);
  if (icon.hbmColor) DeleteObject(icon.hbmColor);

  std::printf("size %d %d\n", g_width, g_height);
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const RECT r = BlockRect(column, row);
      std::printf("block %ld %ld %ld %ld 0x%06lx\n", r.left, r.top, r.right, r.bottom,
                  static_cast<unsigned long>(BlockColour(row * kColumns + column)));
    }
  }
  std::printf("pointer %ld %ld\n", pointer.x, pointer.y);
  std::printf("cursor %lu %lu %d %d\n", icon.xHotspot, icon.yHotspot, GetSystemMetrics(SM_CXCURSOR),
              GetSystemMetrics(SM_CYCURSOR));
  wchar_t name[64] = L"-";
  HWND foreground = GetForegroundWindow();
  if (foreground) GetClassNameW(foreground, name, 64);
  std::printf("foreground %ls\n", name);
  std::printf("ready\n");
  std::fflush(stdout);

  const DWORD start = GetTickCount();
  bool moved = false;
  while (GetTickCount() - start < lifetime) {
    if (!moved && GetTickCount() - start >= kMoveAfterMs) {
      const POINT next = BlockCentre(5, 2);
      if (!SetCursorPos(next.x, next.y)) return 1;
      std::printf("moved %.6f %ld %ld\n", CounterSeconds(), next.x, next.y);
      std::fflush(stdout);
      moved = true;
    }
    Pump();
    Sleep(20);
  }
  return 0;
}
