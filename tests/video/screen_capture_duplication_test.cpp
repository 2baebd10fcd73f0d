// The duplication pass on a fake clock with a scripted device: what goes out when, at the
// paces of the desktop, with keyframe requests, sharpening repeats and no phone watching.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "tests/video/screen_capture_rig.h"

namespace {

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

// Large changes every thirtieth of a second, every third of them late by lateness.
std::vector<DesktopEvent> LateEveryThird(double from, double to, double lateness) {
  std::vector<DesktopEvent> events;
  for (int k = 0; from + k * kFrameSlot < to; ++k) {
    events.push_back({100.0 + from + k * kFrameSlot + (k % 3 == 1 ? lateness : 0.0), DesktopEvent::Image, 0.0, 36});
  }
  return events;
}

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
        // The same with every change a large one: the repeats that follow a large change never
        // add frames between changes that come in every slot.
        PacingCase{"busy_screen_large_changes", Every(0.01, 3.0, 0.01, DesktopEvent::Image, 36), 85, 99, 0.0303,
                   0.04},
        // A moving picture at 30 frames a second whose every third frame comes 6 ms late, as
        // a player or a game on a busy PC draws: no repeat goes out in the slot it missed, so
        // the late frame does not follow a repeat closely and the rate stays at 30. Once the
        // picture stops, its repeats start two slots after the last change.
        PacingCase{"moving_at_30_some_frames_late", LateEveryThird(kFrameSlot, 3.0, 0.006), 85, 91, 0.0303,
                   2 * kFrameSlot},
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

// A change that comes while the repeats after a large one run goes out as it comes, not in the
// next repeat's slot; changes themselves still keep to one a slot.
TEST(ScreenCapture, ChangeDuringTheRepeatsGoesOutAtOnce) {
  struct Case {
    const char* name;
    double after;     // the small change, seconds after the large one
    double earliest;  // when it may go out, seconds after the large one
  };
  for (const Case c : {Case{"early_in_the_repeats", 0.21, 0.21}, Case{"late_in_the_repeats", 0.5505, 0.5505},
                       Case{"in_the_large_change_slot", 0.010, kFrameSlot - kDueSlack}}) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;  // 36 rows
    rig.script.events.push_back({100.0, DesktopEvent::Image, 0.0, 36});
    rig.script.events.push_back({101.0, DesktopEvent::Image, 101.0, 36});
    rig.script.events.push_back({101.0 + c.after, DesktopEvent::Image, 101.0 + c.after, 1});
    ASSERT_TRUE(rig.capture().Begin(1));
    rig.RunUntil(1.0 + c.after + 0.1);
    // The change's picture is the one stamped with its present time.
    const auto it = std::find(rig.sink.timestamps.begin(), rig.sink.timestamps.end(), 101.0 + c.after);
    ASSERT_NE(it, rig.sink.timestamps.end());
    const double sent = rig.sink.times[static_cast<size_t>(it - rig.sink.timestamps.begin())] - 101.0;
    EXPECT_GE(sent, c.earliest - 1e-9);
    EXPECT_LT(sent, c.earliest + 0.001);
    if (c.after > kFrameSlot) {
      EXPECT_GT(rig.sink.CountBetween(101.001, 101.0 + c.after), 4) << "the repeats ran";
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

}  // namespace
