// The Windows screen device on the system it runs on (Wine on the test's X server): the real
// duplication set-up, GDI's copy of a window of the test's own, and the real pointer.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "tests/log_capture.h"
#include "video/display_list.h"
#include "video/screen_device.h"
#include "video/win32/display_output_win32.h"
#include "video/win32/left_out_window_win32.h"
#include "video/win32/screen_device_win32.h"
#include "video/win32/sdr_white_level_win32.h"

namespace {

std::string TestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

uint32_t PixelAt(const uint8_t* pixels, int32_t width, int32_t x, int32_t y) {
  uint32_t p = 0;
  std::memcpy(&p, pixels + (static_cast<size_t>(y) * width + x) * 4, 4);
  return p & 0x00FFFFFFu;  // B, G, R; the fourth byte is not part of the picture
}

// A canvas pixel (0x00RRGGBB in memory order B, G, R) of a COLORREF (0x00BBGGRR).
uint32_t CanvasColour(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// A top-most window of four solid quadrants at a known place on the screen, right of where the
// program's own windows appear in parallel tests (the top-left corner), inside a 1280 x 800
// screen.
constexpr int kWindowLeft = 1100;
constexpr int kWindowTop = 600;
constexpr int kWindowWidth = 64;
constexpr int kWindowHeight = 48;
constexpr COLORREF kQuadrants[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};

LRESULT CALLBACK QuadrantProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    for (int q = 0; q < 4; ++q) {
      const int x = (q % 2) * kWindowWidth / 2;
      const int y = (q / 2) * kWindowHeight / 2;
      const RECT r = {x, y, x + kWindowWidth / 2, y + kWindowHeight / 2};
      HBRUSH brush = CreateSolidBrush(kQuadrants[q]);
      FillRect(dc, &r, brush);
      DeleteObject(brush);
    }
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// One window for all the tests, left for the process's end: under Wine without a window
// manager, destroying a shown window waits two seconds for the X server to confirm it.
class QuadrantWindow {
 public:
  static const QuadrantWindow& Shared() {
    static const QuadrantWindow* window = new QuadrantWindow();
    return *window;
  }
  QuadrantWindow(const QuadrantWindow&) = delete;
  QuadrantWindow& operator=(const QuadrantWindow&) = delete;

  HWND Handle() const { return window_; }
  static void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

 private:
  QuadrantWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = QuadrantProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"QvScreenDeviceTestWindow";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, kWindowLeft, kWindowTop,
                              kWindowWidth, kWindowHeight, nullptr, nullptr, wc.hInstance, nullptr);
    UpdateWindow(window_);
  }

  HWND window_ = nullptr;
};

// The display rectangle of the window alone: the copy starts at the display's position.
DisplayTarget WindowRectangle() {
  DisplayTarget target;
  target.id = 1;
  target.name = "Main display";
  target.left = kWindowLeft;
  target.top = kWindowTop;
  target.width = kWindowWidth;
  target.height = kWindowHeight;
  return target;
}

TEST(SystemScreenDevice, DuplicationSetUpOnTheRealOutput) {
  const std::vector<DisplayTarget> displays = EnumerateDisplays();
  ASSERT_FALSE(displays.empty());
  std::unique_ptr<ScreenDevice> device = CreateScreenDevice(displays[0]);
  ASSERT_TRUE(device->OpenCanvas(displays[0].width, displays[0].height));
  LogCapture log(TestName());
  const DuplicationResult result = device->SetUpDuplication();
  if (RunningUnderWine()) {
    // Wine makes the Direct3D device and offers IDXGIOutput5, but has no desktop duplication,
    // which the capture loop must not wait for.
    EXPECT_EQ(result.kind, DuplicationResult::Unsupported);
    EXPECT_EQ(result.code, 0x80004001u);
    EXPECT_EQ(log.Lines("screen: desktop duplication could not start (DuplicateOutput1 0x80004001)"), 1)
        << log.Text();
    EXPECT_EQ(log.Text().find("D3D11CreateDevice"), std::string::npos) << log.Text();
    EXPECT_FALSE(device->HasImageCopy());
    EXPECT_EQ(device->AcquireFrame(0).kind, AcquireResult::Lost);
  } else {
    EXPECT_EQ(result.kind, DuplicationResult::Ok) << std::hex << result.code;
    EXPECT_TRUE(device->HasImageCopy());
  }
}

// The real display configuration: Wine lists the output's path by its GDI device name but
// refuses the SDR white level's request; Windows answers with the level (80 nits or more) where
// the output has one. A refusal leaves the level as it was.
TEST(SystemScreenDevice, SdrWhiteLevelOfTheRealOutput) {
  const std::vector<DisplayTarget> displays = EnumerateDisplays();
  ASSERT_FALSE(displays.empty());
  ASSERT_TRUE(displays[0].output);
  DXGI_OUTPUT_DESC desc = {};
  ASSERT_HRESULT_SUCCEEDED(displays[0].output->output->GetDesc(&desc));
  float white = -1.0f;
  const LONG result = ReadSdrWhite(SystemScreenCalls(), desc.DeviceName, white);
  if (RunningUnderWine()) {
    // The path is found (its source's name matches); the level's request is refused.
    EXPECT_EQ(result, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(white, -1.0f);
  } else if (result == ERROR_SUCCESS) {
    EXPECT_GE(white, 1.0f);  // 80 nits at the least
  } else {
    EXPECT_EQ(white, -1.0f);
  }
}

// The system's BitBlt, with the raster operation each call asked for.
std::vector<DWORD>& BlitRops() {
  static std::vector<DWORD> rops;
  return rops;
}
BOOL WINAPI WatchedBitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                          DWORD rop) {
  BlitRops().push_back(rop);
  return BitBlt(destination, x, y, width, height, source, sourceX, sourceY, rop);
}

// Through GDI's own copy from the screen: a plain SRCCOPY, without CAPTUREBLT (which makes the
// user's cursor blink at the capture rate), still brings the picture.
TEST(SystemScreenDevice, BlitCopiesTheDisplaysRectangleFromTheScreen) {
  const QuadrantWindow& window = QuadrantWindow::Shared();
  ASSERT_NE(window.Handle(), nullptr);
  ScreenSystemCalls calls = SystemScreenCalls();
  calls.bitBlt = &WatchedBitBlt;
  BlitRops().clear();
  std::unique_ptr<ScreenDevice> device = CreateWin32ScreenDevice(WindowRectangle(), calls);
  ASSERT_TRUE(device->OpenCanvas(kWindowWidth, kWindowHeight));
  const uint8_t* pixels = device->CanvasPixels();
  ASSERT_NE(pixels, nullptr);

  // The X server shows the window a moment after it is made: copy until it is there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool shown = false;
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    QuadrantWindow::Pump();
    ASSERT_EQ(device->Blit().kind, BlitResult::Ok);
    shown = PixelAt(pixels, kWindowWidth, 0, 0) == CanvasColour(kQuadrants[0]) &&
            PixelAt(pixels, kWindowWidth, kWindowWidth - 1, kWindowHeight - 1) == CanvasColour(kQuadrants[3]);
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(shown) << std::hex << PixelAt(pixels, kWindowWidth, 0, 0);
  ASSERT_FALSE(BlitRops().empty());
  for (DWORD rop : BlitRops()) EXPECT_EQ(rop, static_cast<DWORD>(SRCCOPY)) << std::hex << rop;
  for (int32_t y = 0; y < kWindowHeight; ++y) {
    for (int32_t x = 0; x < kWindowWidth; ++x) {
      const int q = (x < kWindowWidth / 2 ? 0 : 1) + (y < kWindowHeight / 2 ? 0 : 2);
      ASSERT_EQ(PixelAt(pixels, kWindowWidth, x, y), CanvasColour(kQuadrants[q])) << x << "," << y;
    }
  }
}

// The program's window left out of the picture is found where the system shows it, as long as
// it shows.
TEST(SystemScreenDevice, LeftOutWindowIsWhereTheSystemShowsIt) {
  const QuadrantWindow& window = QuadrantWindow::Shared();
  ASSERT_NE(window.Handle(), nullptr);
  RECT rect = {};
  EXPECT_FALSE(LeftOutWindowRect(&rect)) << "none set";
  SetWindowLeftOutOfCapture(window.Handle());
  ASSERT_TRUE(LeftOutWindowRect(&rect));
  EXPECT_EQ(rect.left, kWindowLeft);
  EXPECT_EQ(rect.top, kWindowTop);
  EXPECT_EQ(rect.right, kWindowLeft + kWindowWidth);
  EXPECT_EQ(rect.bottom, kWindowTop + kWindowHeight);
  ShowWindow(window.Handle(), SW_MINIMIZE);
  EXPECT_FALSE(LeftOutWindowRect(&rect)) << "minimised";
  ShowWindow(window.Handle(), SW_RESTORE);
  SetWindowPos(window.Handle(), HWND_TOPMOST, kWindowLeft, kWindowTop, kWindowWidth, kWindowHeight, SWP_SHOWWINDOW);
  SetWindowLeftOutOfCapture(nullptr);
}

TEST(SystemScreenDevice, FinishCanvasDrawsTheArrowAtThePointer) {
  const QuadrantWindow& window = QuadrantWindow::Shared();
  ASSERT_NE(window.Handle(), nullptr);
  const POINT pointer = {kWindowLeft + 20, kWindowTop + 10};
  ASSERT_TRUE(SetCursorPos(pointer.x, pointer.y));
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  SetCursor(arrow);
  QuadrantWindow::Pump();

  CURSORINFO info = {};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetCursorInfo(&info));
  ASSERT_EQ(info.hCursor, arrow);
  ICONINFO icon = {};
  ASSERT_TRUE(GetIconInfo(arrow, &icon));
  if (icon.hbmMask) DeleteObject(icon.hbmMask);
  if (icon.hbmColor) DeleteObject(icon.hbmColor);

  std::unique_ptr<ScreenDevice> device = CreateScreenDevice(WindowRectangle());
  ASSERT_TRUE(device->OpenCanvas(kWindowWidth, kWindowHeight));
  uint8_t* pixels = device->CanvasPixels();
  ASSERT_NE(pixels, nullptr);
  constexpr uint8_t kGrey = 0x80;
  std::memset(pixels, kGrey, static_cast<size_t>(kWindowWidth) * kWindowHeight * 4);
  device->FinishCanvas();

  // The cursor's image, placed with its hot spot on the pointer.
  const int32_t left = pointer.x - kWindowLeft - static_cast<int32_t>(icon.xHotspot);
  const int32_t top = pointer.y - kWindowTop - static_cast<int32_t>(icon.yHotspot);
  const int32_t size = GetSystemMetrics(SM_CXCURSOR);
  int changed = 0;
  for (int32_t y = 0; y < kWindowHeight; ++y) {
    for (int32_t x = 0; x < kWindowWidth; ++x) {
      if (PixelAt(pixels, kWindowWidth, x, y) == 0x808080u) continue;
      ++changed;
      EXPECT_TRUE(x >= left && x < left + size && y >= top && y < top + size) << x << "," << y;
    }
  }
  EXPECT_GT(changed, 20);
  // The arrow's tip is its hot spot.
  EXPECT_NE(PixelAt(pixels, kWindowWidth, pointer.x - kWindowLeft, pointer.y - kWindowTop), 0x808080u);
}

}  // namespace
