// The fixture of the X11 capture's tests, over a real X server (an Xvfb of the test's own):
// the capture loop on the system's screen device, a sink that records what the encoder would
// receive, and a connection of the test's own that draws on the screen and moves the pointer.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/video/x11/xvfb_server.h"
#include "video/convert/frame_convert.h"
#include "video/convert/scale_bgra.h"
#include "video/convert/scale_coded_size.h"
#include "video/display_list.h"
#include "video/screen_capture.h"

namespace x11_capture {

// A picture whose every pixel differs from its neighbours, so that an offset, a swapped
// channel or a wrong row shows.
inline std::vector<uint8_t> KnownPicture(int w, int h) {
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
inline std::vector<uint8_t> ExpectedNv12(const std::vector<uint8_t>& bgrx, int w, int h) {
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

}  // namespace x11_capture
