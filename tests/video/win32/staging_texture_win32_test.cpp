// The Windows screen device's copy of the desktop image into the canvas, from a scripted
// staging texture: rows by pitch, clipped, and nothing without a mapped image.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/video/win32/scripted_screen_fixture_win32.h"

namespace {

using namespace scripted_dxgi;

TEST_F(ScriptedScreenDevice, CopyTakesRowsByPitchClippedToTheSmallerSize) {
  struct Case {
    const char* name;
    UINT width;
    UINT height;
    UINT rowPitch;
  };
  // The canvas is 4 x 3.
  const Case cases[] = {
      {"same size", 4, 3, 16},
      {"pitch wider than the row", 4, 3, 64},
      {"narrower and taller", 3, 4, 16},
      {"wider and shorter", 6, 2, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S() = Script();
    ScriptImage(c.width, c.height, c.rowPitch);
    std::unique_ptr<ScreenDevice> device = Make(4, 3);
    ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
    uint8_t* canvas = device->CanvasPixels();
    ASSERT_NE(canvas, nullptr);
    std::memset(canvas, kCanvasFill, 4 * 3 * 4);
    S().calls.clear();
    ASSERT_TRUE(device->CopyImageToCanvas());
    EXPECT_EQ(S().calls, (Calls{"Map", "Unmap"}));
    EXPECT_EQ(S().mapped, static_cast<ID3D11Resource*>(S().staging));
    EXPECT_EQ(S().mapSubresource, 0u);
    EXPECT_EQ(S().mapType, D3D11_MAP_READ);
    EXPECT_EQ(S().mapFlags, 0u);
    for (UINT y = 0; y < 3; ++y) {
      for (UINT x = 0; x < 4; ++x) {
        uint32_t got = 0;
        std::memcpy(&got, canvas + (y * 4 + x) * 4, 4);
        const bool inside = x < c.width && y < c.height;
        const uint32_t kept = kCanvasFill * 0x01010101u;
        EXPECT_EQ(got, inside ? ImagePixel(x, y) : kept) << x << "," << y;
      }
    }
  }
}

TEST_F(ScriptedScreenDevice, NothingIsCopiedWithoutAMappedImage) {
  std::unique_ptr<ScreenDevice> device = Make(4, 3);
  uint8_t* canvas = device->CanvasPixels();
  ASSERT_NE(canvas, nullptr);
  std::memset(canvas, kCanvasFill, 4 * 3 * 4);
  const std::vector<uint8_t> before(canvas, canvas + 4 * 3 * 4);

  // No set-up yet: no image copy to read.
  EXPECT_FALSE(device->CopyImageToCanvas());
  EXPECT_EQ(S().calls, Calls{});

  ScriptImage(4, 3, 16);
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  S().map = DXGI_ERROR_DEVICE_REMOVED;
  S().calls.clear();
  EXPECT_FALSE(device->CopyImageToCanvas());
  EXPECT_EQ(S().calls, Calls{"Map"});
  EXPECT_EQ(std::vector<uint8_t>(canvas, canvas + 4 * 3 * 4), before);
}

}  // namespace
