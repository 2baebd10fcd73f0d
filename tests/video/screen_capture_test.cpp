// A capture run's start and end: the display it picks, a run with nothing to capture, and
// the stop.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tests/log_capture.h"
#include "tests/video/screen_capture_rig.h"

namespace {

TEST(ScreenCapture, PicksTheRequestedDisplayOrTheFirstAndSendsAtTheCodedSize) {
  LogCapture log("screen_capture_pick");
  const std::vector<DisplayTarget> two = {Entry(1, "Main display", 64, 36, 0), Entry(2, "Display 2", 2560, 1440, 64)};
  {
    CaptureRig rig(two);
    rig.script.events.push_back({100.0, DesktopEvent::Image, 0.0});
    ASSERT_TRUE(rig.capture().Begin(2));
    rig.RunUntil(0.05);
    EXPECT_EQ(rig.script.target.id, 2);
    EXPECT_EQ(log.Lines("screen: Display 2 2560x1440 at (64,0) -> 1920x1080"), 1);
    EXPECT_EQ(rig.sink.width, 1920);
    EXPECT_EQ(rig.sink.height, 1080);
  }
  CaptureRig rig(two);
  ASSERT_TRUE(rig.capture().Begin(7));
  EXPECT_EQ(rig.script.target.id, 1);
  EXPECT_EQ(log.Lines("screen: Main display 64x36 at (0,0) -> 64x36"), 1);
}

TEST(ScreenCapture, NoDisplayReportsNoScreenAndTheRunEnds) {
  CaptureRig rig(std::vector<DisplayTarget>{});
  std::atomic<bool> stop{false};
  rig.capture().Run(1, stop);  // returns by itself
  EXPECT_EQ(rig.status.ProblemText(), "No screen found");
  EXPECT_EQ(rig.status.SourceName(), u"-");
  EXPECT_EQ(rig.devicesMade, 0);
  EXPECT_TRUE(rig.sink.times.empty());
}

TEST(ScreenCapture, MissingCanvasEndsTheRunWithoutCapturing) {
  CaptureRig rig;
  rig.script.canvasFails = true;
  EXPECT_FALSE(rig.capture().Begin(1));
  EXPECT_EQ(rig.script.setUps, 0);
  EXPECT_FALSE(rig.script.deviceAlive);
}

// A stop raised during a pass ends the run when that pass is over, releasing the device.
TEST(ScreenCapture, StopTakesEffectAtTheEndOfThePass) {
  CaptureRig rig;
  rig.script.events.push_back({100.0, DesktopEvent::Image, 0.0});
  std::atomic<bool> stop{false};
  int acquiresAtStop = -1;
  rig.script.duringAcquire = [&](double now) {
    if (now > 100.3 && !stop) {
      stop = true;
      acquiresAtStop = rig.script.acquires;
    }
  };
  rig.capture().Run(1, stop);
  EXPECT_EQ(rig.script.acquires, acquiresAtStop);
  EXPECT_EQ(rig.script.releases, 1);
  EXPECT_FALSE(rig.script.deviceAlive);
  // The longest pause of any pass is 250 ms, well inside the 3000 ms join.
  for (int32_t ms : rig.script.clock.sleeps) EXPECT_LE(ms, 250);
}

}  // namespace
