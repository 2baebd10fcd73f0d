// The plain path: a run that starts on it, its slots, and a copy the system refuses.
#include <gtest/gtest.h>

#include "tests/log_capture.h"
#include "tests/video/screen_capture_rig.h"

namespace {

// A display entry without an output (the whole virtual desktop) has no duplication to set up,
// and a system that offers none at all is not asked again.
TEST(ScreenCapture, MissingOutputAndUnsupportedDuplicationStartOnThePlainPath) {
  for (bool withOutput : {false, true}) {
    LogCapture log(withOutput ? "screen_capture_unsupported" : "screen_capture_no_output");
    CaptureRig rig({Entry(1, "Main display", 64, 36, 0, withOutput)});
    rig.script.duplicationUnsupported = true;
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

}  // namespace
