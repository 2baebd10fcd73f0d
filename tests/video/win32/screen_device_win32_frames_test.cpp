// The Windows screen device against desktops that the plain scripts never showed: rotated
// displays and HDR desktops.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/log_capture.h"
#include "tests/video/win32/scripted_screen_fixture_win32.h"

namespace {

using namespace scripted_dxgi;

uint32_t CanvasPixel(const uint8_t* canvas, int32_t width, int32_t x, int32_t y) {
  uint32_t p = 0;
  std::memcpy(&p, canvas + (static_cast<size_t>(y) * width + x) * 4, 4);
  return p;
}

// A display shown 3 wide and 2 high, or 2 wide and 3 high on its side; the image comes as the
// panel's unrotated 3x2 (or, where the duplication's mode already names the unrotated size, as
// that). The canvas's corners hold the image's corners as the turn puts them.
TEST_F(ScriptedScreenDevice, RotatedImageIsTurnedIntoTheCanvas) {
  struct Corners {
    uint32_t topLeft, topRight, bottomLeft, bottomRight;
  };
  // The image's corners: 3 wide, 2 high.
  const uint32_t tl = ImagePixel(0, 0), tr = ImagePixel(2, 0), bl = ImagePixel(0, 1), br = ImagePixel(2, 1);
  struct Case {
    const char* name;
    DXGI_MODE_ROTATION rotation;
    bool modeAsShown;  // false: the mode in the description is the panel's unrotated size
    Corners shown;
  };
  const Case cases[] = {
      {"identity", DXGI_MODE_ROTATION_IDENTITY, true, {tl, tr, bl, br}},
      {"unspecified", DXGI_MODE_ROTATION_UNSPECIFIED, true, {tl, tr, bl, br}},
      // A quarter clockwise: the image's left edge is the top.
      {"90", DXGI_MODE_ROTATION_ROTATE90, true, {bl, tl, br, tr}},
      {"90, unrotated mode", DXGI_MODE_ROTATION_ROTATE90, false, {bl, tl, br, tr}},
      {"180", DXGI_MODE_ROTATION_ROTATE180, true, {br, bl, tr, tl}},
      // Three quarters clockwise: the image's right edge is the top.
      {"270", DXGI_MODE_ROTATION_ROTATE270, true, {tr, br, tl, bl}},
      {"270, unrotated mode", DXGI_MODE_ROTATION_ROTATE270, false, {tr, br, tl, bl}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S() = Script();
    const bool sideways = c.rotation == DXGI_MODE_ROTATION_ROTATE90 || c.rotation == DXGI_MODE_ROTATION_ROTATE270;
    const int32_t width = sideways ? 2 : 3;
    const int32_t height = sideways ? 3 : 2;
    std::unique_ptr<ScreenDevice> device = Make(width, height);
    // The image's rows, padded past their pixels; ScriptImage also sets the mode to the
    // image's size, which the case then puts right.
    ScriptImage(3, 2, 3 * 4 + 8);
    S().rotation = c.rotation;
    S().modeWidth = c.modeAsShown ? width : 3;
    S().modeHeight = c.modeAsShown ? height : 2;
    S().frameWidth = 3;
    S().frameHeight = 2;
    ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
    S().frames.push_back({S_OK, CounterFrequency(), 0});
    const AcquireResult acquired = device->AcquireFrame(0);
    ASSERT_EQ(acquired.kind, AcquireResult::Acquired);
    EXPECT_TRUE(acquired.newImage);
    // The copy went into a staging texture of the frame's own size.
    EXPECT_EQ(S().copyDestination, static_cast<ID3D11Resource*>(S().staging));
    EXPECT_EQ(S().textureDesc.Width, 3u);
    EXPECT_EQ(S().textureDesc.Height, 2u);

    uint8_t* canvas = device->CanvasPixels();
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(device->CopyImageToCanvas());
    EXPECT_EQ(CanvasPixel(canvas, width, 0, 0), c.shown.topLeft);
    EXPECT_EQ(CanvasPixel(canvas, width, width - 1, 0), c.shown.topRight);
    EXPECT_EQ(CanvasPixel(canvas, width, 0, height - 1), c.shown.bottomLeft);
    EXPECT_EQ(CanvasPixel(canvas, width, width - 1, height - 1), c.shown.bottomRight);
  }
}

// With HDR on: where IDXGIOutput5 is offered, the duplication is asked for 8-bit BGRA and the
// system converts; where it is not, the float image is refused (no copy), named in the log,
// and set-ups fail until the desktop's format changes.
TEST_F(ScriptedScreenDevice, HdrDesktopIsAskedForBgraOrRefusedByName) {
  {
    S().offerOutput5 = true;
    S().desktopFormat = DXGI_FORMAT_R16G16B16A16_FLOAT;
    std::unique_ptr<ScreenDevice> device = Make();
    ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
    EXPECT_TRUE(Called("DuplicateOutput1"));
    EXPECT_FALSE(Called("DuplicateOutput"));
    EXPECT_EQ(S().askedFormats, std::vector<DXGI_FORMAT>{DXGI_FORMAT_B8G8R8A8_UNORM});
    S().frames.push_back({S_OK, CounterFrequency(), 0});
    const AcquireResult acquired = device->AcquireFrame(0);
    EXPECT_EQ(acquired.kind, AcquireResult::Acquired);
    EXPECT_TRUE(acquired.newImage);
    EXPECT_TRUE(Called("CopyResource"));
  }

  S() = Script();
  S().desktopFormat = DXGI_FORMAT_R16G16B16A16_FLOAT;
  std::unique_ptr<ScreenDevice> device = Make();
  LogCapture log(TestName());
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  EXPECT_TRUE(Called("QueryInterface IDXGIOutput5"));
  EXPECT_TRUE(Called("DuplicateOutput"));
  S().frames.push_back({S_OK, CounterFrequency(), 0});
  S().calls.clear();
  const AcquireResult acquired = device->AcquireFrame(0);
  EXPECT_EQ(acquired.kind, AcquireResult::Lost);
  EXPECT_EQ(acquired.code, static_cast<uint32_t>(DXGI_ERROR_UNSUPPORTED));
  EXPECT_FALSE(acquired.newImage);
  EXPECT_FALSE(Called("CopyResource"));
  EXPECT_TRUE(Called("release duplication 1"));
  EXPECT_EQ(log.Lines("screen: desktop image format R16G16B16A16_FLOAT (10) cannot be copied, setting up again"), 1)
      << log.Text();

  const DuplicationResult again = device->SetUpDuplication();
  EXPECT_EQ(again.kind, DuplicationResult::Failed);
  EXPECT_EQ(again.code, static_cast<uint32_t>(DXGI_ERROR_UNSUPPORTED));
  EXPECT_EQ(log.Lines("screen: desktop images come as R16G16B16A16_FLOAT (10), not B8G8R8A8"), 1) << log.Text();

  // HDR switched off: the desktop's format changes and duplication works again.
  S().desktopFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  S().frames.push_back({S_OK, CounterFrequency(), 0});
  EXPECT_TRUE(device->AcquireFrame(0).newImage);
}

}  // namespace
