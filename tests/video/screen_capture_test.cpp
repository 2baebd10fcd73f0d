// The capture loop's pacing on a fake clock with a scripted device: what goes out when, what
// is logged and reported, and when the run changes path.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/log_capture.h"
#include "tests/video/scripted_screen_device.h"
#include "video/screen_capture.h"

namespace {

// Capture only asks whether an entry has an output; the pointer is never followed, so any
// non-null address does.
std::shared_ptr<const DisplayOutput> SomeOutput() {
  static int marker = 0;
  return std::shared_ptr<const DisplayOutput>(std::make_shared<int>(0),
                                              static_cast<const DisplayOutput*>(static_cast<const void*>(&marker)));
}

DisplayTarget Entry(int32_t id, const char* name, int32_t w, int32_t h, int32_t left, bool withOutput = true) {
  DisplayTarget t;
  t.id = id;
  t.name = name;
  t.width = w;
  t.height = h;
  t.left = left;
  t.top = 0;
  if (withOutput) t.output = SomeOutput();
  return t;
}

class CaptureRig {
 public:
  explicit CaptureRig(std::vector<DisplayTarget> displays = {Entry(1, "Main display", 64, 36, 0)})
      : displays_(std::move(displays)) {
    system_.enumerate = [this] { return displays_; };
    system_.makeDevice = [this](const DisplayTarget& t) -> std::unique_ptr<ScreenDevice> {
      script.target = t;
      ++devicesMade;
      return std::make_unique<ScriptedScreenDevice>(script);
    };
    system_.names = {u"DXGI", u"GDI", "GDI", "AcquireNextFrame"};
    capture_ = std::make_unique<ScreenCapture>(system_, &sink, resend, status, script.clock.Clock());
  }
  ScreenCapture& capture() { return *capture_; }
  // Passes until the fake clock reaches t (seconds after the start at 100).
  void RunUntil(double t) {
    while (script.clock.now < 100.0 + t) capture_->Pass();
  }
  std::vector<double> Gaps() const {
    std::vector<double> gaps;
    for (size_t i = 1; i < sink.times.size(); ++i) gaps.push_back(sink.times[i] - sink.times[i - 1]);
    return gaps;
  }

  ScreenScript script;
  RecordingFrameSink sink{script.clock};
  std::atomic<bool> resend{false};
  SourceStatus status;
  int devicesMade = 0;

 private:
  std::vector<DisplayTarget> displays_;
  ScreenSystem system_;
  std::unique_ptr<ScreenCapture> capture_;
};

std::vector<DesktopEvent> Every(double from, double to, double step, DesktopEvent::Kind kind) {
  std::vector<DesktopEvent> events;
  for (double t = from; t < to; t += step) events.push_back({100.0 + t, kind, 0.0});
  return events;
}

// Pacing of the duplication path. The first image comes with the first acquire after the
// set-up, at the start.
struct PacingCase {
  const char* name;
  std::vector<DesktopEvent> events;  // after the first image
  int minFrames;                     // in the 3 s run
  int maxFrames;
  double minGap;
  double maxGap;
  double workSeconds = 0.0;  // the pipeline's work on each picture
};

class CapturePacing : public testing::TestWithParam<PacingCase> {};

TEST_P(CapturePacing, SendsAtThePacesOfTheDesktop) {
  const PacingCase& c = GetParam();
  CaptureRig rig;
  rig.script.workSeconds = c.workSeconds;
  rig.script.events.push_back({100.0, DesktopEvent::Image, 0.0});
  for (const DesktopEvent& e : c.events) rig.script.events.push_back(e);
  ASSERT_TRUE(rig.capture().Begin(1));
  rig.RunUntil(3.0);
  ASSERT_FALSE(rig.sink.times.empty());
  EXPECT_NEAR(rig.sink.times[0], 100.0 + c.workSeconds, 0.001) << "the first picture goes out when it is captured";
  const int frames = static_cast<int>(rig.sink.times.size());
  EXPECT_GE(frames, c.minFrames);
  EXPECT_LE(frames, c.maxFrames);
  for (double gap : rig.Gaps()) {
    EXPECT_GE(gap, c.minGap);
    EXPECT_LE(gap, c.maxGap);
  }
  for (size_t i = 1; i < rig.sink.timestamps.size(); ++i) {
    EXPECT_GE(rig.sink.timestamps[i] - rig.sink.timestamps[i - 1], 0.001 - 1e-9);
  }
  EXPECT_FALSE(rig.capture().UsingBlit());
  EXPECT_EQ(rig.status.SourceName(), u"DXGI");
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, CapturePacing,
    testing::Values(
        // The last picture again 0.5 s after the first, then every 0.25 s (met at the next
        // 30 ms acquire time-out): 0, ~0.5, ~0.78, ... within 3 s.
        PacingCase{"static", {}, 10, 11, 0.25, 0.531},
        // Only the pointer moves, every 5 ms: about 30 frames a second, never closer than a
        // thirtieth less 3 ms (so at most 99 in 3 s).
        PacingCase{"pointer_only", Every(0.002, 3.0, 0.005, DesktopEvent::Pointer), 85, 99, 0.0303, 0.04},
        // New images every 10 ms: the same slots.
        PacingCase{"busy_screen", Every(0.01, 3.0, 0.01, DesktopEvent::Image), 85, 99, 0.0303, 0.04},
        // The same while each picture takes 12 ms of work: slots count from when each frame
        // was due, not from when the work on the last one ended, so all 30 a second still go.
        PacingCase{"busy_screen_slow_work", Every(0.01, 3.0, 0.01, DesktopEvent::Image), 89, 91, 0.0303, 0.0364,
                   0.012}),
    [](const testing::TestParamInfo<PacingCase>& row) { return std::string(row.param.name); });

TEST(ScreenCapture, StaticDesktopRepeatsHalfASecondThenEveryQuarter) {
  CaptureRig rig;
  rig.script.events.push_back({100.0, DesktopEvent::Image, 0.0});
  ASSERT_TRUE(rig.capture().Begin(1));
  rig.RunUntil(1.6);
  const std::vector<double> gaps = rig.Gaps();
  ASSERT_GE(gaps.size(), 4u);
  EXPECT_GT(gaps[0], 0.5);
  EXPECT_LT(gaps[0], 0.531);
  for (size_t i = 1; i < gaps.size(); ++i) {
    EXPECT_GT(gaps[i], 0.25);
    EXPECT_LT(gaps[i], 0.281);
  }
  // Nothing changed, not even the pointer: the repeats are the first frame again, not read
  // or converted anew.
  EXPECT_EQ(rig.script.copies, 1);
  EXPECT_EQ(rig.script.finishes, 1);
}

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

// A picture is dated by the present time of the first new image since the last send (it
// holds all of them), a pointer-only picture by the time it is sent.
TEST(ScreenCapture, FirstPresentTimeSinceTheLastSendElseTheSendTime) {
  CaptureRig rig;
  rig.script.events.push_back({100.0, DesktopEvent::Image, 99.999});
  rig.script.events.push_back({100.010, DesktopEvent::Image, 100.009});
  rig.script.events.push_back({100.020, DesktopEvent::Image, 100.019});
  rig.script.events.push_back({100.1, DesktopEvent::Pointer, 0.0});
  ASSERT_TRUE(rig.capture().Begin(1));
  rig.RunUntil(0.2);
  ASSERT_EQ(rig.sink.timestamps.size(), 3u);
  EXPECT_DOUBLE_EQ(rig.sink.timestamps[0], 99.999);
  EXPECT_DOUBLE_EQ(rig.sink.timestamps[1], 100.009);
  EXPECT_GT(rig.sink.times[1], 100.030);
  EXPECT_DOUBLE_EQ(rig.sink.timestamps[2], rig.sink.times[2]);
}

TEST(ScreenCapture, KeyframeRequestSendsTheCurrentPictureAtOnce) {
  CaptureRig rig;
  rig.script.events.push_back({100.0, DesktopEvent::Image, 0.0});
  rig.script.duringAcquire = [&rig](double now) {
    if (now >= 100.2 && now < 100.2 + 0.031) rig.resend = true;
  };
  ASSERT_TRUE(rig.capture().Begin(1));
  rig.RunUntil(0.3 + kSharpeningRepeats * 0.04 + kStaleAfter);
  ASSERT_GE(rig.sink.times.size(), 2u + kSharpeningRepeats);
  EXPECT_GE(rig.sink.times[1], 100.2);
  EXPECT_LT(rig.sink.times[1], 100.24);
  EXPECT_FALSE(rig.resend.load());
  EXPECT_EQ(rig.script.copies, 2);  // the request reads the screen; what follows repeats it
  // The picture sent for the request goes out again in each of the next slots, so that the
  // phone's first picture sharpens at once, and then idles as before.
  const std::vector<double> gaps = rig.Gaps();
  for (int i = 1; i <= kSharpeningRepeats; ++i) {
    EXPECT_GE(gaps[i], kFrameSlot - kDueSlack);
    EXPECT_LT(gaps[i], 0.04);
  }
  ASSERT_GT(gaps.size(), static_cast<size_t>(kSharpeningRepeats) + 1);
  EXPECT_GT(gaps[kSharpeningRepeats + 1], kStaleAfter);
}

// A change of a quarter of the rows or more is followed by repeats in the next slots; a small
// one (a typed letter) and one of unknown size are not: they go out once, as before.
TEST(ScreenCapture, LargeChangeIsRepeatedInTheNextSlots) {
  struct Case {
    int32_t changedRows;
    bool sharpened;
  };
  for (const Case c : {Case{9, true}, Case{36, true}, Case{8, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.changedRows);
    CaptureRig rig;  // 36 rows
    rig.script.events.push_back({100.0, DesktopEvent::Image, 0.0, 36});
    rig.script.events.push_back({101.0, DesktopEvent::Image, 0.0, c.changedRows});
    ASSERT_TRUE(rig.capture().Begin(1));
    rig.RunUntil(1.45);
    // Before the idle repeat (0.5 s after the change): the change alone, or it and a repeat in
    // each slot since.
    int afterChange = 0;
    for (double t : rig.sink.times) afterChange += t >= 101.0 ? 1 : 0;
    if (c.sharpened) {
      EXPECT_GE(afterChange, 12);
    } else {
      EXPECT_EQ(afterChange, 1);
    }
  }
}

// With no phone watching, only the first picture (which opens the encoder) and keyframe
// requests go out: changes and idle repeats are not encoded for nobody.
TEST(ScreenCapture, UnwatchedSendsOnlyTheFirstPictureAndRequests) {
  CaptureRig rig;
  std::atomic<bool> watching{false};
  rig.capture().SetWatching(&watching);
  rig.script.events = Every(0.0, 3.0, 0.1, DesktopEvent::Image);
  rig.script.duringAcquire = [&rig](double now) {
    if (now >= 101.5 && now < 101.5 + 0.031) rig.resend = true;
  };
  ASSERT_TRUE(rig.capture().Begin(1));
  rig.RunUntil(1.6);
  ASSERT_EQ(rig.sink.times.size(), 2u);
  EXPECT_LT(rig.sink.times[0], 100.01);
  EXPECT_GE(rig.sink.times[1], 101.5);
  EXPECT_LT(rig.sink.times[1], 101.54);
  watching = true;
  rig.RunUntil(2.6);
  EXPECT_GT(rig.sink.times.size(), 20u);  // changes every 0.1 s go out again
}

// A request made before any image is taken on the next pass, not kept for later.
TEST(ScreenCapture, KeyframeRequestBeforeTheFirstImageIsTaken) {
  CaptureRig rig;
  rig.script.events.push_back({100.5, DesktopEvent::Image, 0.0});
  ASSERT_TRUE(rig.capture().Begin(1));
  rig.resend = true;
  rig.RunUntil(0.1);
  EXPECT_FALSE(rig.resend.load());
  EXPECT_TRUE(rig.sink.times.empty());
}

TEST(ScreenCapture, UnreadableCopySendsNothingAndTriesAgain) {
  CaptureRig rig;
  rig.script.events.push_back({100.0, DesktopEvent::Image, 0.0});
  rig.script.copyFails = true;
  ASSERT_TRUE(rig.capture().Begin(1));
  rig.RunUntil(0.1);
  EXPECT_TRUE(rig.sink.times.empty());
  rig.script.copyFails = false;
  rig.RunUntil(0.2);
  ASSERT_EQ(rig.sink.times.size(), 1u);
  EXPECT_LT(rig.sink.times[0], 100.14);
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

  EXPECT_EQ(log.Lines("screen: AcquireNextFrame 0x887a0026, recreating"), 1);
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
// the plain path for good and sends a steady 30 frames a second.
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
  ASSERT_FALSE(rig.sink.times.empty());
  EXPECT_GT(rig.sink.times.front(), 105.0) << "nothing was ever captured before the switch";
  const int frames = rig.sink.CountBetween(106.0, 107.0);
  EXPECT_GE(frames, 29);
  EXPECT_LE(frames, 31);
}

TEST(ScreenCapture, FailedFirstSetUpAndMissingOutputStartOnThePlainPath) {
  for (bool withOutput : {true, false}) {
    LogCapture log(withOutput ? "screen_capture_first_setup" : "screen_capture_no_output");
    CaptureRig rig({Entry(1, "Main display", 64, 36, 0, withOutput)});
    rig.script.setUpFails = [](double) { return true; };
    ASSERT_TRUE(rig.capture().Begin(1));
    EXPECT_TRUE(rig.capture().UsingBlit());
    EXPECT_EQ(rig.script.setUps, withOutput ? 1 : 0);
    EXPECT_EQ(log.Lines("screen: using GDI capture"), 1);
    EXPECT_EQ(rig.status.SourceName(), u"GDI");
    EXPECT_EQ(rig.status.ProblemText(), "");
  }
}

// Every plain copy is sent in 1/30 s slots; a blocked one is retried after 200 ms with the
// blocked text shown, and the next success clears it.
TEST(ScreenCapture, BlockedPlainCopyShowsTheTextAndRecovers) {
  CaptureRig rig({Entry(1, "Main display", 64, 36, 0, false)});
  rig.script.blitBlocked = [](double now) { return now >= 101.0 && now < 102.0; };
  ASSERT_TRUE(rig.capture().Begin(1));
  rig.RunUntil(1.5);
  EXPECT_EQ(rig.status.ProblemText(),
            "Screen capture is blocked right now (a secure screen such as a password prompt?)");
  const int steady = rig.sink.CountBetween(100.0, 101.0);
  EXPECT_GE(steady, 29);
  EXPECT_LE(steady, 31);
  EXPECT_EQ(rig.sink.CountBetween(101.0, 102.0), 0);
  int blockedRetries = 0;
  for (size_t i = 0; i < rig.script.clock.sleeps.size(); ++i) {
    if (rig.script.clock.sleeps[i] == 200) ++blockedRetries;
  }
  EXPECT_GE(blockedRetries, 2);
  EXPECT_LE(blockedRetries, 3);

  rig.RunUntil(3.0);
  EXPECT_EQ(rig.status.ProblemText(), "");
  EXPECT_GE(rig.sink.CountBetween(102.1, 103.0), 25);
  for (double gap : rig.Gaps()) EXPECT_GE(gap, 1.0 / 30 - 0.0011);
}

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
