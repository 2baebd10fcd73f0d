// Frames that only the program's own window changed: the window is out of the picture, so its
// redrawing brings no new image, unless the image kept is a second old.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/video/win32/scripted_screen_fixture_win32.h"

namespace {

using namespace scripted_dxgi;

// The display is 200 x 100 at (1000, 0); the window covers (1100, 10) to (1180, 90) of the
// desktop, (100, 10) to (180, 90) of the image.
TEST_F(ScriptedScreenDevice, FramesThatOnlyTheOwnWindowChangedBringNoImage) {
  S().windowLeftOut = true;
  S().leftOutWindow = RECT{1100, 10, 1180, 90};
  std::unique_ptr<ScreenDevice> device = Make(200, 100, 1000, 0);
  S().modeWidth = 200;
  S().modeHeight = 100;
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  const RECT meters = {110, 40, 170, 60};
  auto acquire = [&](std::vector<RECT> dirty, std::vector<DXGI_OUTDUPL_MOVE_RECT> moves = {}) {
    ScriptedFrame frame{S_OK, CounterFrequency(), 0};
    frame.dirty = std::move(dirty);
    frame.moves = std::move(moves);
    S().frames.push_back(frame);
    S().calls.clear();
    return device->AcquireFrame(0).newImage;
  };
  // The first image is always taken.
  EXPECT_TRUE(acquire({meters}));
  EXPECT_TRUE(Called("CopyResource"));

  struct Case {
    const char* name;
    std::vector<RECT> dirty;
    std::vector<DXGI_OUTDUPL_MOVE_RECT> moves;
    bool newImage;
  };
  const Case cases[] = {
      {"the meters", {meters}, {}, false},
      {"the whole window, twice", {RECT{100, 10, 180, 90}, meters}, {}, false},
      {"the meters and the clock beside the window", {meters, RECT{180, 0, 200, 10}}, {}, true},
      {"one pixel past the window", {RECT{100, 10, 181, 90}}, {}, true},
      {"a move inside the window", {meters}, {{POINT{110, 20}, RECT{120, 20, 130, 30}}}, true},
      {"nothing named", {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(acquire(c.dirty, c.moves), c.newImage);
    EXPECT_EQ(Called("CopyResource"), c.newImage);
  }

  // What lies under the window may have changed unseen: a second after the last image, the
  // next frame's image is taken whatever it changed.
  EXPECT_FALSE(acquire({meters}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  EXPECT_TRUE(acquire({meters}));
  EXPECT_FALSE(acquire({meters}));

  // Without the window left out (older Windows shows it), every change counts.
  S().windowLeftOut = false;
  EXPECT_TRUE(acquire({meters}));
}

}  // namespace
