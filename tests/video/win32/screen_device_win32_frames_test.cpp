// The Windows screen device against desktops that the plain scripts never showed: rotated
// displays, HDR desktops and images in formats the duplication was not asked for.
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

// A 2 x 1 image of half floats (R, G, B, A), rows padded with halves that would show.
void ScriptFloatImage(const std::vector<uint16_t>& rgba) {
  S().modeWidth = 2;
  S().modeHeight = 1;
  S().rowPitch = 24;
  std::vector<uint16_t> row = rgba;
  row.resize(12, 0x3C00);
  S().image.resize(24);
  std::memcpy(S().image.data(), row.data(), 24);
}

// With HDR on, the duplication is asked for the desktop's half floats as well as BGRA and hands
// over the former; they come into the canvas as sRGB with SDR white (the level of the output's
// own path, found by its GDI device name) at full scale. Where the level cannot be read, 80
// nits (scRGB 1.0) is taken.
TEST_F(ScriptedScreenDevice, HdrDesktopIsMappedAtTheOutputsSdrWhite) {
  // 2.5, 1.25 and 0.45 (linear 1, 0.5 and 0.18 at 200 nits); then 1.0, 0 and 1.0.
  const std::vector<uint16_t> rgba = {0x4100, 0x3D00, 0x3733, 0x3C00, 0x3C00, 0x0000, 0x3C00, 0x3C00};
  struct Case {
    const char* name;
    ULONG level;             // of the display's path; the other display's is 3000 (240 nits)
    const wchar_t* output;   // the display's GDI device name
    LONG result;             // the level's answer
    uint32_t first, second;  // canvas pixels, 0xXXRRGGBB
    const char* logLine;
  };
  const Case cases[] = {
      {"200 nits", 2500, L"\\\\.\\DISPLAY1", ERROR_SUCCESS, 0xFFFFBC76u, 0xFFAA00AAu,
       "screen: HDR desktop, SDR white at 200 nits"},
      {"80 nits", 1000, L"\\\\.\\DISPLAY1", ERROR_SUCCESS, 0xFFFFFFB3u, 0xFFFF00FFu,
       "screen: HDR desktop, SDR white at 80 nits"},
      {"level not readable", 2500, L"\\\\.\\DISPLAY1", ERROR_NOT_SUPPORTED, 0xFFFFFFB3u, 0xFFFF00FFu,
       "screen: the HDR desktop's SDR white level could not be read, taking 80 nits (display configuration 50)"},
      {"output not in the configuration", 2500, L"\\\\.\\DISPLAY7", ERROR_SUCCESS, 0xFFFFFFB3u, 0xFFFF00FFu,
       "screen: the HDR desktop's SDR white level could not be read, taking 80 nits (display configuration 1168)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S() = Script();
    S().offerOutput5 = true;
    S().desktopFormat = DXGI_FORMAT_R16G16B16A16_FLOAT;
    S().configPaths[1].sdrWhiteLevel = c.level;
    S().outputName = c.output;
    S().sdrWhiteResult = c.result;
    ScriptFloatImage(rgba);
    std::unique_ptr<ScreenDevice> device = Make(2, 1);
    LogCapture log(TestName() + "-" + std::to_string(&c - cases));
    ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
    EXPECT_EQ(S().askedFormats,
              (std::vector<DXGI_FORMAT>{DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM}));
    EXPECT_EQ(S().textureDesc.Format, DXGI_FORMAT_R16G16B16A16_FLOAT);
    S().frames.push_back({S_OK, CounterFrequency(), 0});
    ASSERT_TRUE(device->AcquireFrame(0).newImage);
    EXPECT_EQ(S().textureDesc.Format, DXGI_FORMAT_R16G16B16A16_FLOAT) << "no new staging texture";
    ASSERT_TRUE(device->CopyImageToCanvas());
    EXPECT_EQ(CanvasPixel(device->CanvasPixels(), 2, 0, 0), c.first);
    EXPECT_EQ(CanvasPixel(device->CanvasPixels(), 2, 1, 0), c.second);
    EXPECT_EQ(log.Lines(c.logLine), 1) << log.Text();
    // The level is not asked again at once.
    const int reads = S().sdrWhiteReads;
    ASSERT_TRUE(device->CopyImageToCanvas());
    EXPECT_EQ(S().sdrWhiteReads, reads);
  }
}

// HDR switched off: the desktop's format changes, the duplication is made again and its images
// come as BGRA, copied as they are.
TEST_F(ScriptedScreenDevice, HdrSwitchedOffGoesBackToBgra) {
  S().offerOutput5 = true;
  S().desktopFormat = DXGI_FORMAT_R16G16B16A16_FLOAT;
  ScriptFloatImage({0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00});
  std::unique_ptr<ScreenDevice> device = Make(2, 1);
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  S().frames.push_back({DXGI_ERROR_ACCESS_LOST});
  EXPECT_EQ(device->AcquireFrame(0).kind, AcquireResult::Lost);

  S().desktopFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
  ScriptImage(2, 1, 8);
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  EXPECT_EQ(S().textureDesc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  S().frames.push_back({S_OK, CounterFrequency(), 0});
  ASSERT_TRUE(device->AcquireFrame(0).newImage);
  ASSERT_TRUE(device->CopyImageToCanvas());
  EXPECT_EQ(CanvasPixel(device->CanvasPixels(), 2, 1, 0), ImagePixel(1, 0));
}

// Without IDXGIOutput5 (before Windows 10 1703), DuplicateOutput is documented to convert to
// BGRA, yet an HDR desktop's half floats have been seen to come as they are: they are copied
// all the same, into a staging texture of their format. A format the canvas cannot take
// (R10G10B10A2) drops the duplication, is named in the log, and set-ups fail until the
// desktop's format changes.
TEST_F(ScriptedScreenDevice, UnconvertedImagesAreCopiedOrRefusedByName) {
  {
    S().desktopFormat = DXGI_FORMAT_R16G16B16A16_FLOAT;
    ScriptFloatImage({0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00});
    std::unique_ptr<ScreenDevice> device = Make(2, 1);
    ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
    EXPECT_TRUE(Called("DuplicateOutput"));
    S().frames.push_back({S_OK, CounterFrequency(), 0});
    ASSERT_TRUE(device->AcquireFrame(0).newImage);
    ASSERT_TRUE(device->CopyImageToCanvas());
    EXPECT_EQ(CanvasPixel(device->CanvasPixels(), 2, 0, 0), 0xFFFFFFFFu);
  }

  S() = Script();
  S().desktopFormat = DXGI_FORMAT_R10G10B10A2_UNORM;
  std::unique_ptr<ScreenDevice> device = Make();
  LogCapture log(TestName());
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  S().frames.push_back({S_OK, CounterFrequency(), 0});
  S().calls.clear();
  const AcquireResult acquired = device->AcquireFrame(0);
  EXPECT_EQ(acquired.kind, AcquireResult::Lost);
  EXPECT_EQ(acquired.code, static_cast<uint32_t>(DXGI_ERROR_UNSUPPORTED));
  EXPECT_FALSE(acquired.newImage);
  EXPECT_FALSE(Called("CopyResource"));
  EXPECT_TRUE(Called("release duplication 1"));
  EXPECT_EQ(log.Lines("screen: desktop image format R10G10B10A2_UNORM (24) cannot be copied, setting up again"), 1)
      << log.Text();

  const DuplicationResult again = device->SetUpDuplication();
  EXPECT_EQ(again.kind, DuplicationResult::Failed);
  EXPECT_EQ(again.code, static_cast<uint32_t>(DXGI_ERROR_UNSUPPORTED));
  EXPECT_EQ(log.Lines("screen: desktop images come as R10G10B10A2_UNORM (24), not B8G8R8A8"), 1) << log.Text();

  S().desktopFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  S().frames.push_back({S_OK, CounterFrequency(), 0});
  EXPECT_TRUE(device->AcquireFrame(0).newImage);
}

// A DPI compatibility override makes DuplicateOutput1 answer DXGI_ERROR_UNSUPPORTED while
// DuplicateOutput works: the run duplicates with the latter and says so once. Where both are
// refused (a mode duplication does not support), the set-up fails with DuplicateOutput1's code
// and the next one asks DuplicateOutput1 again.
TEST_F(ScriptedScreenDevice, RefusedDuplicateOutput1FallsBackToDuplicateOutput) {
  S().offerOutput5 = true;
  S().duplicateOutput1 = DXGI_ERROR_UNSUPPORTED;
  S().duplicateOutput = DXGI_ERROR_UNSUPPORTED;
  std::unique_ptr<ScreenDevice> device = Make();
  LogCapture log(TestName());
  const DuplicationResult refused = device->SetUpDuplication();
  EXPECT_EQ(refused.kind, DuplicationResult::Failed);
  EXPECT_EQ(refused.code, static_cast<uint32_t>(DXGI_ERROR_UNSUPPORTED));
  EXPECT_EQ(log.Lines("screen: desktop duplication could not start (DuplicateOutput1 0x887a0004)"), 1) << log.Text();

  S().duplicateOutput = S_OK;
  S().calls.clear();
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  EXPECT_TRUE(Called("DuplicateOutput1"));
  EXPECT_TRUE(Called("DuplicateOutput"));
  EXPECT_EQ(log.Lines("screen: desktop duplication for HDR was refused; the plain one is used, and an HDR desktop "
                      "comes clipped (DuplicateOutput1 0x887a0004)"),
            1)
      << log.Text();
  S().frames.push_back({S_OK, CounterFrequency(), 0});
  EXPECT_TRUE(device->AcquireFrame(0).newImage);

  S().frames.push_back({DXGI_ERROR_ACCESS_LOST});
  EXPECT_EQ(device->AcquireFrame(0).kind, AcquireResult::Lost);
  S().calls.clear();
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  EXPECT_FALSE(Called("DuplicateOutput1"));
  EXPECT_TRUE(Called("DuplicateOutput"));
}

}  // namespace
