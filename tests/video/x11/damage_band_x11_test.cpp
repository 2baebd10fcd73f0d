// The damage band of the X11 capture (an Xvfb of the test's own): small changes are read as
// the rows they touch.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/video/x11/capture_fixture_x11.h"

namespace {

using namespace x11_capture;

// Small changes are read and converted as the rows they touch; the frame must still be the
// whole screen exactly, rows at odd places and at both edges included.
TEST_F(X11CaptureTest, SmallChangesArriveExactlyInTheWholePicture) {
  StartServer("640x360x24");
  if (HasFatalFailure() || IsSkipped()) return;
  std::vector<uint8_t> picture = KnownPicture(640, 360);
  painter_->Put(picture, 640, 360);
  std::unique_ptr<ScreenCapture> capture = MakeCapture();
  ASSERT_TRUE(capture->Begin(1));
  ASSERT_TRUE(PassUntil(*capture, [&] {
    return !sink_.frames.empty() && sink_.frames.back().nv12 == ExpectedNv12(picture, 640, 360);
  }));
  struct Change {
    uint32_t rgb;
    int x, y, w, h;
  };
  for (const Change& c :
       {Change{0xff0000, 10, 101, 7, 3}, Change{0x00ff00, 600, 0, 40, 1}, Change{0x0000ff, 0, 359, 640, 1},
        Change{0xffffff, 200, 150, 30, 60}, Change{0x123456, 5, 5, 1, 1}}) {
    SCOPED_TRACE(c.y);
    painter_->Fill(c.rgb, c.x, c.y, c.w, c.h);
    for (int y = c.y; y < c.y + c.h; ++y) {
      for (int x = c.x; x < c.x + c.w; ++x) {
        uint8_t* px = &picture[(static_cast<size_t>(y) * 640 + x) * 4];
        px[0] = static_cast<uint8_t>(c.rgb & 0xff);
        px[1] = static_cast<uint8_t>((c.rgb >> 8) & 0xff);
        px[2] = static_cast<uint8_t>((c.rgb >> 16) & 0xff);
      }
    }
    const std::vector<uint8_t> expected = ExpectedNv12(picture, 640, 360);
    ASSERT_TRUE(PassUntil(
        *capture, [&] { return sink_.frames.back().nv12 == expected; }, 2.0));
  }
  capture->End();
}

}  // namespace
