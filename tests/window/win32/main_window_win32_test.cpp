#include <gtest/gtest.h>

#include <atomic>

#include "tests/window/win32/gdi_objects_win32.h"
#include "tests/window/window_fakes.h"
#include "window/layout.h"
#include "window/win32/window_win32.h"
#include "window/window_ids.h"
#include "window/window_logic.h"

namespace {

// The real window procedure over fake workers, in a window off the screen (the pixel tests
// photograph the same X display).
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : workers(record), logic(MainWindowHost(), workers, settings, meters, stats, sendSound) {
    AttachWindowLogic(logic);
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QvMainWindowTest";
    RegisterClassW(&wc);  // already there for the second test
    window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, -4000, -4000,
                             kClientWidthDip, kClientHeightDip, nullptr, nullptr, wc.hInstance, nullptr);
    if (window) logic.StartSources();
  }
  ~MainWindowTest() override {
    if (window) DestroyWindow(window);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }  // the WM_QUIT that WM_DESTROY posts, and the meter timer's leftovers
  }
  void Settle() {
    UpdateWindow(window);
    UpdateWindow(GetDlgItem(window, IDC_TAKE_BUTTON));
  }
  void Tick(float level) {
    {
      std::lock_guard<std::mutex> guard(meters.lock);
      meters.peakLeft = level;
      meters.peakRight = 1.0f - level;
    }
    SendMessageW(window, WM_TIMER, TIMER_METERS, 0);
    Settle();
  }

  CallRecord record;
  FakeWorkers workers;
  SourceSettings settings;
  LevelMeters meters;
  LinkStats stats;
  std::atomic<bool> sendSound{true};
  MainWindowLogic logic;
  HWND window = nullptr;
};

TEST_F(MainWindowTest, MeterTickRedrawsOnlyTheStatusMeterAndFooterAreas) {
  ASSERT_NE(window, nullptr);
  Settle();
  ValidateRect(window, nullptr);
  SendMessageW(window, WM_TIMER, TIMER_METERS, 0);

  const WindowLayout layout = ComputeLayout(CurrentDpi);
  HRGN expected = CreateRectRgn(0, 0, 0, 0);
  for (const PixelRect* r : {&layout.statusCard, &layout.meterArea, &layout.footerArea}) {
    HRGN part = CreateRectRgn(r->left, r->top, r->right, r->bottom);
    CombineRgn(expected, expected, part, RGN_OR);
    DeleteObject(part);
  }
  HRGN update = CreateRectRgn(0, 0, 0, 0);
  EXPECT_NE(GetUpdateRgn(window, update, FALSE), ERROR);
  EXPECT_TRUE(EqualRgn(update, expected));
  DeleteObject(update);
  DeleteObject(expected);
}

// A minute of meter ticks, with the phone coming and going and its take running, leaves
// the process's GDI object count where it was.
TEST_F(MainWindowTest, AMinuteOfTicksLeavesNoGdiObjectsBehind) {
  ASSERT_NE(window, nullptr);
  Settle();
  Tick(0.5f);  // the first round makes what lasts: fonts, the system's cached device contexts
  logic.OnLinkState(true);
  logic.OnLinkCommand(R"({"cmd":"status","recording":true,"seconds":1})");
  Tick(0.5f);
  const int before = LiveGdiObjects();
  for (int tick = 0; tick < 1200; ++tick) {
    if (tick % 100 == 0) logic.OnLinkState(tick % 200 == 0);
    if (tick % 20 == 0) {
      logic.OnLinkCommand(R"({"cmd":"status","recording":true,"seconds":)" + std::to_string(tick / 20) + "}");
    }
    Tick(static_cast<float>(tick % 40) / 40.0f);
  }
  EXPECT_EQ(LiveGdiObjects(), before);
}

}  // namespace
