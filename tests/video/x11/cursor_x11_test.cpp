// The cursor of the X11 capture (an Xvfb of the test's own): drawn where the pointer is, and
// following it on a still screen.
#include <gtest/gtest.h>

#include <memory>

#include "tests/video/x11/capture_fixture_x11.h"

namespace {

using namespace x11_capture;

// Y of the pixel (x, y) of an NV12 frame.
uint8_t LumaAt(const ReceivedFrame& f, int x, int y) { return f.nv12[static_cast<size_t>(y) * f.width + x]; }

// The cursor is drawn at pointer - hot spot and follows the pointer on a static screen.
TEST_F(X11CaptureTest, CursorIsDrawnAtThePointerAndFollowsIt) {
  StartServer("640x360x24");
  if (HasFatalFailure() || IsSkipped()) return;
  painter_->Fill(0, 0, 0, 640, 360);
  painter_->SetSquareCursor(8, 2, 3);
  painter_->MovePointer(100, 50);
  std::unique_ptr<ScreenCapture> capture = MakeCapture();
  ASSERT_TRUE(capture->Begin(1));
  ASSERT_TRUE(PassUntil(*capture, [&] { return !sink_.frames.empty(); }));
  const ReceivedFrame first = sink_.frames.back();
  EXPECT_EQ(LumaAt(first, 98, 47), 235);   // the square's top-left corner
  EXPECT_EQ(LumaAt(first, 105, 54), 235);  // and its bottom-right
  EXPECT_EQ(LumaAt(first, 97, 47), 16);
  EXPECT_EQ(LumaAt(first, 106, 54), 16);
  EXPECT_EQ(LumaAt(first, 98, 55), 16);

  painter_->MovePointer(300, 200);
  ASSERT_TRUE(PassUntil(
      *capture, [&] { return LumaAt(sink_.frames.back(), 298, 197) == 235; }, 1.0));
  const ReceivedFrame& moved = sink_.frames.back();
  EXPECT_LT(moved.at - first.at, kStaleAfter) << "a pointer move must not wait for the idle repeat";
  EXPECT_EQ(LumaAt(moved, 98, 47), 16) << "the old place is clean again";
  EXPECT_EQ(LumaAt(moved, 305, 204), 235);
  capture->End();
}

}  // namespace
