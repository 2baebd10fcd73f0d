// Duplication that gives no image or is lost: the plain copy that stands in, the set-ups
// again, the last picture meanwhile and the fall back to the plain path.
#include <gtest/gtest.h>

#include <string>

#include "tests/log_capture.h"
#include "tests/video/screen_capture_rig.h"

namespace {

// A still screen: duplication has no image to give. Every acquire waits its 30 ms (never a
// loop of zero waits), a second after set-up a plain copy goes out as the first picture and
// is taken again for each idle repeat, and duplication's first image then takes over.
TEST(ScreenCapture, StillScreenWaitsEachAcquireAndSendsAPlainCopyAfterASecond) {
  CaptureRig rig;
  rig.script.events.push_back({103.0, DesktopEvent::Image, 0.0});
  ASSERT_TRUE(rig.capture().Begin(1));
  rig.RunUntil(0.9);
  EXPECT_TRUE(rig.sink.times.empty());
  EXPECT_EQ(rig.script.blits, 0);
  EXPECT_LE(rig.script.acquires, 31);
  EXPECT_EQ(rig.script.shortestAcquireMs, 30);

  rig.RunUntil(2.9);
  ASSERT_FALSE(rig.sink.times.empty());
  EXPECT_GE(rig.sink.times[0], 101.0);
  EXPECT_LT(rig.sink.times[0], 101.035);
  // The plain picture, then its repeats: 0.5 s later and every 0.25 s (101.5 ... 102.75),
  // sent again as they were, not copied anew.
  EXPECT_EQ(rig.sink.CountBetween(101.0, 102.9), 7);
  EXPECT_EQ(rig.script.blits, 1);
  EXPECT_EQ(rig.script.copies, 0);
  EXPECT_LE(rig.script.acquires, 2900 / 30 + 1);

  rig.RunUntil(4.0);
  EXPECT_EQ(rig.sink.CountBetween(103.0, 103.001), 1);
  EXPECT_EQ(rig.script.blits, 1) << "the duplication's image replaced the plain copy";
  EXPECT_GT(rig.script.copies, 0);
  EXPECT_FALSE(rig.capture().UsingBlit());
  EXPECT_EQ(rig.status.SourceName(), u"DXGI");
}

// Loss after images: one log line, set-ups every 250 ms, the last picture four times a
// second, back to duplication at the first good set-up, and never the plain path.
TEST(ScreenCapture, LossAfterImagesRetriesAndRepeatsWithoutFallingBack) {
  LogCapture log("screen_capture_loss_after_images");
  CaptureRig rig;
  rig.script.events.push_back({100.0, DesktopEvent::Image, 0.0});
  rig.script.events.push_back({101.0, DesktopEvent::Lost, 0.0});
  rig.script.events.push_back({108.5, DesktopEvent::Image, 0.0});
  rig.script.setUpFails = [](double now) { return now > 100.5 && now < 108.0; };
  ASSERT_TRUE(rig.capture().Begin(1));
  rig.RunUntil(9.0);

  EXPECT_EQ(
      log.Lines("screen: the next desktop image could not be had (AcquireNextFrame 0x887a0026), setting up again"),
      1);
  EXPECT_EQ(log.Lines("screen: falling back to GDI"), 0);
  EXPECT_FALSE(rig.capture().UsingBlit());
  EXPECT_EQ(rig.script.blits, 0);
  EXPECT_EQ(rig.status.SourceName(), u"DXGI");

  // Set-ups while lost: the first at once, then 250 ms apart, until one succeeds after 108.
  ASSERT_GE(rig.script.setUpTimes.size(), 30u);
  for (size_t i = 2; i < rig.script.setUpTimes.size(); ++i) {
    EXPECT_NEAR(rig.script.setUpTimes[i] - rig.script.setUpTimes[i - 1], 0.25, 0.001);
  }
  EXPECT_GE(rig.script.setUpTimes.back(), 108.0);
  EXPECT_LT(rig.script.setUpTimes.back(), 108.26);

  // About four pictures a second while lost (101.5 to 107.5: six seconds).
  const int repeats = rig.sink.CountBetween(101.5, 107.5);
  EXPECT_GE(repeats, 22);
  EXPECT_LE(repeats, 25);
  // Duplication again: the new image goes out as it arrives.
  EXPECT_EQ(rig.sink.CountBetween(108.5, 108.51), 1);
}

// Loss before the first image: after 21 failed set-ups in a row (about 5 s) the run takes
// the plain path for good and sends a steady 30 frames a second; meanwhile a plain copy
// stands in for the picture duplication never gave.
TEST(ScreenCapture, LossBeforeAnyImageFallsBackAfterTwentyOneSetUps) {
  LogCapture log("screen_capture_loss_before_image");
  CaptureRig rig;
  rig.script.events.push_back({100.001, DesktopEvent::Lost, 0.0});
  rig.script.setUpFails = [](double now) { return now > 100.0; };
  ASSERT_TRUE(rig.capture().Begin(1));
  EXPECT_EQ(rig.status.SourceName(), u"DXGI");
  rig.RunUntil(4.9);
  EXPECT_FALSE(rig.capture().UsingBlit());
  rig.RunUntil(7.0);

  EXPECT_TRUE(rig.capture().UsingBlit());
  EXPECT_EQ(rig.script.setUps, 22);  // the first good one, then 21 failures
  EXPECT_EQ(log.Lines("screen: falling back to GDI"), 1);
  EXPECT_EQ(rig.status.SourceName(), u"GDI");
  // Until then a plain copy, taken afresh each time, stands in four times a second.
  const int standIns = rig.sink.CountBetween(101.0, 104.0);
  EXPECT_GE(standIns, 11);
  EXPECT_LE(standIns, 13);
  const int frames = rig.sink.CountBetween(106.0, 107.0);
  EXPECT_GE(frames, 29);
  EXPECT_LE(frames, 31);
}

// A set-up refused at the start of a run (a secure desktop, a resume, a mode switch, each of
// which starts a new run) is a lost duplication: it is set up again every 250 ms while a
// plain copy stands in four times a second, duplication takes over once a set-up succeeds,
// and only 21 failures in a row with no image send the run to the plain path.
TEST(ScreenCapture, SetUpRefusedAtTheStartIsRetriedWhileAPlainCopyStandsIn) {
  struct Case {
    const char* name;
    double refusedFor;  // seconds from the start
    bool plainPath;
  };
  for (const Case c : {Case{"for_a_moment", 2.0, false}, Case{"for_good", 100.0, true}}) {
    SCOPED_TRACE(c.name);
    LogCapture log(std::string("screen_capture_refused_") + c.name);
    CaptureRig rig;
    rig.script.setUpFails = [&c](double now) { return now < 100.0 + c.refusedFor; };
    rig.script.events.push_back({102.5, DesktopEvent::Image, 0.0});
    ASSERT_TRUE(rig.capture().Begin(1));
    EXPECT_FALSE(rig.capture().UsingBlit());
    EXPECT_EQ(rig.status.SourceName(), u"DXGI");
    EXPECT_EQ(log.Lines("screen: using GDI capture"), 0);

    rig.RunUntil(1.9);
    const int standIns = static_cast<int>(rig.sink.times.size());
    EXPECT_GE(standIns, 6);
    EXPECT_LE(standIns, 8);
    EXPECT_EQ(rig.script.blits, standIns) << "each stand-in is a fresh plain copy";

    rig.RunUntil(7.0);
    EXPECT_EQ(rig.capture().UsingBlit(), c.plainPath);
    EXPECT_EQ(log.Lines("screen: falling back to GDI"), c.plainPath ? 1 : 0);
    if (c.plainPath) {
      EXPECT_EQ(rig.script.setUps, 21);
      EXPECT_EQ(rig.status.SourceName(), u"GDI");
      EXPECT_GE(rig.sink.CountBetween(106.0, 107.0), 29);
    } else {
      EXPECT_EQ(rig.status.SourceName(), u"DXGI");
      EXPECT_EQ(rig.sink.CountBetween(102.5, 102.501), 1) << "duplication's first image goes out as it comes";
      EXPECT_GT(rig.script.copies, 0);
    }
  }
}

}  // namespace
