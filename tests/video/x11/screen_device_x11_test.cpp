// Screen capture over a real X server (an Xvfb of the test's own): what the encoder receives
// must be exactly the conversion of what was drawn on the screen, at the coded size, with the
// cursor where the pointer is, paced as on any system.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/log_capture.h"
#include "tests/video/x11/xvfb_server.h"
#include "video/convert/frame_convert.h"
#include "video/convert/scale_bgra.h"
#include "video/convert/scale_coded_size.h"
#include "video/display_list.h"
#include "video/screen_capture.h"
#include "video/video_source.h"

namespace {

// A picture whose every pixel differs from its neighbours, so that an offset, a swapped
// channel or a wrong row shows.
std::vector<uint8_t> KnownPicture(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  uint32_t state = 12345;
  for (size_t i = 0; i < p.size(); i += 4) {
    state = state * 1664525u + 1013904223u;
    p[i + 0] = static_cast<uint8_t>(state >> 24);
    p[i + 1] = static_cast<uint8_t>(state >> 16);
    p[i + 2] = static_cast<uint8_t>(state >> 8);
    p[i + 3] = 0;
  }
  return p;
}

// What the pipeline must make of a BGRX picture of w x h.
std::vector<uint8_t> ExpectedNv12(const std::vector<uint8_t>& bgrx, int w, int h) {
  const CodedSize coded = ComputeCodedSize(w, h);
  std::vector<uint8_t> nv12(Nv12FrameBytes(coded.width, coded.height));
  if (coded.width == w && coded.height == h) {
    ConvertToNV12(bgrx.data(), w * 4, w, h, nv12.data());
  } else {
    std::vector<uint8_t> scaled(static_cast<size_t>(coded.width) * coded.height * 4);
    ScaleScratch scratch;
    ScaleBgra(bgrx.data(), w * 4, w, h, scaled.data(), coded.width, coded.height, scratch);
    ConvertToNV12(scaled.data(), coded.width * 4, coded.width, coded.height, nv12.data());
  }
  return nv12;
}

// The test's own connection, for drawing on the screen and moving the pointer.
class Painter {
 public:
  Painter() : display_(XOpenDisplay(nullptr)) {}
  ~Painter() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  Window root() const { return DefaultRootWindow(display_); }

  // A BGRX picture onto the root window at (x, y).
  void Put(const std::vector<uint8_t>& bgrx, int w, int h, int x = 0, int y = 0) {
    const int screen = DefaultScreen(display_);
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap,
                                 0, const_cast<char*>(reinterpret_cast<const char*>(bgrx.data())),
                                 static_cast<unsigned>(w), static_cast<unsigned>(h), 32, w * 4);
    XPutImage(display_, root(), DefaultGC(display_, screen), image, 0, 0, x, y, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
    image->data = nullptr;
    XDestroyImage(image);
    XSync(display_, False);
  }
  void Fill(uint32_t rgb, int x, int y, int w, int h) {
    const int screen = DefaultScreen(display_);
    XSetForeground(display_, DefaultGC(display_, screen), rgb);
    XFillRectangle(display_, root(), DefaultGC(display_, screen), x, y, static_cast<unsigned>(w),
                   static_cast<unsigned>(h));
    XSync(display_, False);
  }
  // The root window's cursor: a square of size x size in fg (opaque), the rest transparent,
  // hot spot (hotX, hotY). size 0 gives an invisible cursor.
  void SetSquareCursor(int size, int hotX, int hotY) {
    const int dim = 16;
    std::vector<char> bits(static_cast<size_t>(dim) * dim / 8, 0);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) bits[static_cast<size_t>(y * dim + x) / 8] |= static_cast<char>(1 << (x % 8));
    }
    Pixmap source = XCreateBitmapFromData(display_, root(), bits.data(), dim, dim);
    Pixmap mask = XCreateBitmapFromData(display_, root(), bits.data(), dim, dim);
    XColor white = {};
    white.red = white.green = white.blue = 0xffff;
    XColor black = {};
    Cursor cursor = XCreatePixmapCursor(display_, source, mask, &white, &black, static_cast<unsigned>(hotX),
                                        static_cast<unsigned>(hotY));
    XDefineCursor(display_, root(), cursor);
    XFreeCursor(display_, cursor);
    XFreePixmap(display_, source);
    XFreePixmap(display_, mask);
    XSync(display_, False);
  }
  // The root window's size as the server has it now.
  int ScreenWidth() {
    Window r = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(display_, root(), &r, &x, &y, &w, &h, &border, &depth);
    return static_cast<int>(w);
  }
  void MovePointer(int x, int y) {
    XWarpPointer(display_, None, root(), 0, 0, 0, 0, x, y);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

struct ReceivedFrame {
  double at;
  double timestamp;
  int32_t width;
  int32_t height;
  std::vector<uint8_t> nv12;
};

class RecordingSink : public FrameSink {
 public:
  void SubmitFrame(const uint8_t* data, int32_t width, int32_t height, double timestamp) override {
    frames.push_back({MonotonicSecondsNow(), timestamp, width, height,
                      std::vector<uint8_t>(data, data + Nv12FrameBytes(width, height))});
  }
  static double MonotonicSecondsNow() { return SystemPacingClock().now(); }
  std::vector<ReceivedFrame> frames;
};

class X11CaptureTest : public testing::Test {
 protected:
  void StartServer(const std::string& screen, const std::vector<std::string>& extra = {}) {
    if (!XvfbServer::Available()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(server_.Start(screen, extra));
    painter_ = std::make_unique<Painter>();
    ASSERT_TRUE(painter_->ok());
    painter_->SetSquareCursor(0, 0, 0);
  }
  std::unique_ptr<ScreenCapture> MakeCapture() {
    system_ = ScreenSystem{EnumerateDisplays, CreateScreenDevice};
    return std::make_unique<ScreenCapture>(system_, &sink_, resend_, status_, SystemPacingClock());
  }
  // Passes until condition holds or limit seconds have gone by.
  bool PassUntil(ScreenCapture& capture, const std::function<bool()>& condition, double limit = 3.0) {
    const double end = RecordingSink::MonotonicSecondsNow() + limit;
    while (!condition()) {
      if (RecordingSink::MonotonicSecondsNow() > end) return false;
      capture.Pass();
    }
    return true;
  }

  XvfbServer server_;
  std::unique_ptr<Painter> painter_;
  RecordingSink sink_;
  std::atomic<bool> resend_{false};
  SourceStatus status_;
  ScreenSystem system_;
};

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
  EXPECT_EQ(log.Lines("screen: XShmGetImage 0x00000008, recreating"), 1);
  EXPECT_GE(sink_.frames.size() - framesBefore, 3u) << "the last picture is repeated while the screen is away";
  EXPECT_FALSE(capture->UsingBlit());

  RunProgram({"xrandr", "--fb", "1280x720"});
  ASSERT_EQ(painter_->ScreenWidth(), 1280);
  painter_->Fill(0xffffff, 0, 0, 1280, 720);
  ASSERT_TRUE(PassUntil(*capture, [&] { return sink_.frames.back().nv12[0] == 235; })) << "capture did not resume";
  EXPECT_EQ(log.Lines("screen: XShmGetImage 0x00000008, recreating"), 1);
  capture->End();
}

// Without a reachable X display the source reports "No screen found" and its thread ends.
TEST(X11Capture, NoDisplayReportsNoScreenFound) {
  LogCapture log("screen_x11_no_display");
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  setenv("DISPLAY", ":199.7", 1);  // a screen no server offers
  VideoSource source(nullptr, ScreenSystem{EnumerateDisplays, CreateScreenDevice});
  source.StartScreen(1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (source.ReadProblemText().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(source.ReadProblemText(), "No screen found");
  EXPECT_TRUE(source.Stop());
  EXPECT_EQ(log.Lines("screen: no display to capture"), 1);
  if (old) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace
