// The fixture of the Windows screen device's tests: a device for a display whose output and
// adapter are scripted, on the scripted entry points, with a fresh script for each test.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/clock.h"
#include "tests/video/win32/scripted_cursor_win32.h"
#include "tests/video/win32/scripted_d3d11_win32.h"
#include "tests/video/win32/scripted_display_config_win32.h"
#include "tests/video/win32/scripted_dxgi_win32.h"
#include "tests/video/win32/scripted_screen_script_win32.h"
#include "video/win32/display_output_win32.h"
#include "video/win32/screen_device_win32.h"

namespace scripted_dxgi {

// The program's own window, left out of the picture, where the script puts it.
inline BOOL WINAPI ScriptedLeftOutWindowRect(RECT* rect) {
  if (!S().windowLeftOut) return FALSE;
  *rect = S().leftOutWindow;
  return TRUE;
}

inline std::string TestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// Whether the run so far made the call (or the release) named.
inline bool Called(const std::string& call) {
  for (const std::string& c : S().calls) {
    if (c == call) return true;
  }
  return false;
}

// Pixel x of row r of the scripted image: distinct bytes that tell row and column apart.
inline uint32_t ImagePixel(UINT x, UINT r) { return 0xFF000000u | (r << 16) | (x << 8) | 0x5Au; }
inline constexpr uint8_t kPadding = 0xEE;
inline constexpr uint8_t kCanvasFill = 0x11;

class ScriptedScreenDevice : public ::testing::Test {
 protected:
  void SetUp() override { S() = Script(); }
  void TearDown() override { S() = Script(); }

  std::unique_ptr<ScreenDevice> Make(int32_t width = 4, int32_t height = 3, int32_t left = 0, int32_t top = 0) {
    DisplayTarget target;
    target.id = 1;
    target.name = "Main display";
    target.width = width;
    target.height = height;
    target.left = left;
    target.top = top;
    auto output = std::make_shared<DisplayOutput>();
    adapter_ = new ScriptedAdapter();
    *output->adapter.Put() = adapter_;
    *output->output.Put() = new ScriptedOutput("output", RECT{left, top, left + width, top + height}, S().hybrid);
    target.output = output;
    ScreenSystemCalls calls;
    calls.createDevice = &ScriptedCreateDevice;
    calls.getCursorInfo = &ScriptedGetCursorInfo;
    calls.getIconInfo = &ScriptedGetIconInfo;
    calls.drawIconEx = &ScriptedDrawIconEx;
    calls.bitBlt = &BitBlt;
    calls.createFactory = &ScriptedCreateFactory;
    calls.getDisplayConfigBufferSizes = &ScriptedGetDisplayConfigBufferSizes;
    calls.queryDisplayConfig = &ScriptedQueryDisplayConfig;
    calls.displayConfigGetDeviceInfo = &ScriptedDisplayConfigGetDeviceInfo;
    calls.leftOutWindowRect = &ScriptedLeftOutWindowRect;
    std::unique_ptr<ScreenDevice> device = CreateWin32ScreenDevice(target, calls);
    EXPECT_TRUE(device->OpenCanvas(width, height));
    return device;
  }

  // The staging texture's rows, rowPitch bytes apart, padding after each row's pixels.
  static void ScriptImage(UINT width, UINT height, UINT rowPitch) {
    S().modeWidth = width;
    S().modeHeight = height;
    S().rowPitch = rowPitch;
    S().image.assign(static_cast<size_t>(rowPitch) * height, kPadding);
    for (UINT r = 0; r < height; ++r) {
      for (UINT x = 0; x < width; ++x) {
        const uint32_t p = ImagePixel(x, r);
        std::memcpy(&S().image[static_cast<size_t>(r) * rowPitch + x * 4], &p, 4);
      }
    }
  }

  ScriptedAdapter* adapter_ = nullptr;
};

}  // namespace scripted_dxgi
