// Screen capture over a real X server (an Xvfb of the test's own): what the encoder receives
// must be exactly the conversion of what was drawn on the screen, at the coded size, paced as
// on any system.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/log_capture.h"
#include "tests/video/x11/capture_fixture_x11.h"
#include "video/video_source.h"

namespace {

using namespace x11_capture;

struct PictureCase {
  const char* name;
  const char* screen;
  bool withShm;
  int width;
  int height;
  const char16_t* source;
};

class X11Picture : public X11CaptureTest, public testing::WithParamInterface<PictureCase> {};

// The screen shows black at the start; the known picture drawn afterwards must reach the
// encoder as soon as the screen changed (not at the next idle repeat), exactly converted.
TEST_P(X11Picture, DrawnPictureArrivesExactlyAtTheCodedSize) {
  const PictureCase& c = GetParam();
  StartServer(c.screen, c.withShm ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"});
  if (HasFatalFailure() || IsSkipped()) return;
  painter_->Fill(0, 0, 0, c.width, c.height);
  // Made before the first frame: at the largest size, in an instrumented build on a busy
  // machine, making them takes longer than the idle repeat's half second.
  const std::vector<uint8_t> picture = KnownPicture(c.width, c.height);
  const std::vector<uint8_t> expected = ExpectedNv12(picture, c.width, c.height);
  std::unique_ptr<ScreenCapture> capture = MakeCapture();
  ASSERT_TRUE(capture->Begin(1));
  EXPECT_EQ(status_.SourceName(), c.source);
  ASSERT_TRUE(PassUntil(*capture, [&] { return !sink_.frames.empty(); }));
  const double firstAt = sink_.frames.front().at;

  painter_->Put(picture, c.width, c.height);
  ASSERT_TRUE(PassUntil(*capture, [&] { return sink_.frames.back().nv12 == expected; }))
      << "the picture never arrived";
  const ReceivedFrame& got = sink_.frames.back();
  const CodedSize coded = ComputeCodedSize(c.width, c.height);
  EXPECT_EQ(got.width, coded.width);
  EXPECT_EQ(got.height, coded.height);
  if (c.withShm) {
    // Sent because the screen changed: before the idle repeat, due 0.5 s after the first.
    EXPECT_LT(got.at - firstAt, kStaleAfter);
  }
  capture->End();
}

INSTANTIATE_TEST_SUITE_P(Screens, X11Picture,
                         testing::Values(PictureCase{"shm", "640x360x24", true, 640, 360, u"X11"},
                                         PictureCase{"shm_2560x1440", "2560x1440x24", true, 2560, 1440, u"X11"},
                                         PictureCase{"getimage_without_shm", "640x360x24", false, 640, 360,
                                                     u"X11 GetImage"}),
                         [](const testing::TestParamInfo<PictureCase>& row) { return std::string(row.param.name); });

// The second of two monitors is captured from its own rectangle of the X screen.
TEST_F(X11CaptureTest, SecondMonitorIsCapturedFromItsRectangle) {
  StartServer("1280x360x24");
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_EQ(RunProgram({"xrandr", "--setmonitor", "*MON-A", "640/169x360/95+0+0", "screen"}), 0);
  ASSERT_EQ(RunProgram({"xrandr", "--setmonitor", "MON-B", "640/169x360/95+640+0", "none"}), 0);
  const std::vector<uint8_t> picture = KnownPicture(1280, 360);
  painter_->Put(picture, 1280, 360);
  std::unique_ptr<ScreenCapture> capture = MakeCapture();
  ASSERT_TRUE(capture->Begin(2));
  ASSERT_TRUE(PassUntil(*capture, [&] { return !sink_.frames.empty(); }));

  std::vector<uint8_t> right(static_cast<size_t>(640) * 360 * 4);
  for (int y = 0; y < 360; ++y) {
    std::memcpy(&right[static_cast<size_t>(y) * 640 * 4], &picture[(static_cast<size_t>(y) * 1280 + 640) * 4],
                640 * 4);
  }
  EXPECT_EQ(sink_.frames.front().width, 640);
  EXPECT_TRUE(sink_.frames.front().nv12 == ExpectedNv12(right, 640, 360)) << "not the right monitor's pixels";
  capture->End();
}

// On a static screen: the first frame, one 0.5 s later, then one every 0.25 s (real clock, so
// the count has a margin).
TEST_F(X11CaptureTest, StaticScreenIsRepeatedAtTheIdlePace) {
  StartServer("640x360x24");
  if (HasFatalFailure() || IsSkipped()) return;
  std::unique_ptr<ScreenCapture> capture = MakeCapture();
  ASSERT_TRUE(capture->Begin(1));
  const double start = RecordingSink::MonotonicSecondsNow();
  PassUntil(
      *capture, [] { return false; }, 2.1);
  ASSERT_FALSE(sink_.frames.empty());
  EXPECT_LT(sink_.frames.front().at - start, 0.1);
  // 0, 0.5, 0.75, ... 2.0: eight frames.
  EXPECT_GE(sink_.frames.size(), 7u);
  EXPECT_LE(sink_.frames.size(), 9u);
  capture->End();
}

// A change is dated by when it was drawn (the server's damage time), not by when it was read:
// the capture is only let run 30 ms after each drawing.
TEST_F(X11CaptureTest, ChangeIsDatedByItsDrawingNotItsRead) {
  StartServer("640x360x24");
  if (HasFatalFailure() || IsSkipped()) return;
  std::unique_ptr<ScreenCapture> capture = MakeCapture();
  ASSERT_TRUE(capture->Begin(1));
  ASSERT_TRUE(PassUntil(*capture, [&] { return !sink_.frames.empty(); }));
  for (int i = 0; i < 4; ++i) {
    const bool white = i % 2 == 0;
    const uint8_t luma = white ? 235 : 16;
    const double before = RecordingSink::MonotonicSecondsNow();
    painter_->Fill(white ? 0xffffff : 0x000000, 0, 0, 64, 64);
    const double drawn = RecordingSink::MonotonicSecondsNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(PassUntil(*capture, [&] { return sink_.frames.back().nv12[0] == luma; }));
    const double stamp = sink_.frames.back().timestamp;
    EXPECT_GE(stamp, before - 0.001) << "drawing " << i;
    EXPECT_LE(stamp, drawn + 0.001) << "drawing " << i;
  }
  capture->End();
}

// A screen made smaller under the run: the failed read is logged once, set-ups are retried
// at the quarter-second pace (no spinning between set-up and loss) while the last picture
// keeps going out, and capture resumes when the screen is back.
TEST_F(X11CaptureTest, ScreenShrinkingUnderTheRunIsRetriedWithoutSpinning) {
  LogCapture log("screen_x11_shrink");
  StartServer("1280x720x24");
  if (HasFatalFailure() || IsSkipped()) return;
  std::unique_ptr<ScreenCapture> capture = MakeCapture();
  ASSERT_TRUE(capture->Begin(1));
  ASSERT_TRUE(PassUntil(*capture, [&] { return !sink_.frames.empty(); }));

  // xrandr resizes the screen and then complains that its one output no longer fits.
  RunProgram({"xrandr", "--fb", "640x360"});
  ASSERT_EQ(painter_->ScreenWidth(), 640);
  int passes = 0;
  const size_t framesBefore = sink_.frames.size();
  PassUntil(
      *capture, [&] { return ++passes > 100000; }, 1.5);
  EXPECT_LT(passes, 40) << "the run spins";
  EXPECT_EQ(log.Lines("screen: the next desktop image could not be had (XShmGetImage 0x00000008), setting up again"),
            1);
  EXPECT_GE(sink_.frames.size() - framesBefore, 3u) << "the last picture is repeated while the screen is away";
  EXPECT_FALSE(capture->UsingBlit());

  RunProgram({"xrandr", "--fb", "1280x720"});
  ASSERT_EQ(painter_->ScreenWidth(), 1280);
  painter_->Fill(0xffffff, 0, 0, 1280, 720);
  ASSERT_TRUE(PassUntil(*capture, [&] { return sink_.frames.back().nv12[0] == 235; })) << "capture did not resume";
  EXPECT_EQ(log.Lines("screen: the next desktop image could not be had (XShmGetImage 0x00000008), setting up again"),
            1);
  capture->End();
}

// Without a reachable X display the source reports "No screen found" and its thread ends;
// the log names the display it tried, or says that none was named.
TEST(X11Capture, NoDisplayReportsNoScreenFound) {
  struct Case {
    const char* display;  // null: DISPLAY unset
    const char* line;
  };
  const Case cases[] = {
      {":199.7",
       "screen: cannot open the X display \":199.7\" named by DISPLAY (no X server answers there, or it refuses this "
       "user); No screen found"},
      {nullptr, "screen: DISPLAY is not set, so no X display can be opened; No screen found"},
  };
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  for (const Case& c : cases) {
    LogCapture log("screen_x11_no_display");
    if (c.display) {
      setenv("DISPLAY", c.display, 1);  // a screen no server offers
    } else {
      unsetenv("DISPLAY");
    }
    VideoSource source(nullptr, ScreenSystem{EnumerateDisplays, CreateScreenDevice});
    source.StartScreen(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (source.ReadProblemText().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(source.ReadProblemText(), "No screen found");
    EXPECT_TRUE(source.Stop());
    EXPECT_EQ(log.Lines("screen: no display to capture (No screen found)"), 1) << log.Text();
    EXPECT_EQ(log.Lines(c.line), 1) << log.Text();
  }
  if (old) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace
