// A steady stream of frames through the pipeline, and the capture loop that feeds it,
// allocates nothing. This binary counts every allocation the program makes
// (tests/counting_allocator.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/counting_allocator.h"
#include "tests/video/convert/convert_test_images.h"
#include "tests/video/scripted_screen_device.h"
#include "video/convert/frame_convert.h"
#include "video/deliver_frame.h"
#include "video/screen_capture.h"

namespace {

// The encoder's side of the hand-off: one copy into a buffer made beforehand.
class CopyingSink : public FrameSink {
 public:
  explicit CopyingSink(size_t bytes) : copy_(bytes) {}
  void SubmitFrame(const uint8_t* data, int32_t width, int32_t height, double timestamp) override {
    std::memcpy(copy_.data(), data, Nv12FrameBytes(width, height));
    lastTimestamp_ = timestamp;
    ++frames_;
  }
  int frames() const { return frames_; }
  double lastTimestamp() const { return lastTimestamp_; }

 private:
  std::vector<uint8_t> copy_;
  double lastTimestamp_ = 0.0;
  int frames_ = 0;
};

struct StreamResult {
  long allocationsInLoop;
  int frames;
  double lastTimestamp;
};

StreamResult StreamFrames(int w, int h, int cw, int ch, int frames) {
  std::vector<uint8_t> canvas = RandomImage(w * 4, h, 1, false);
  std::vector<uint8_t> scaled(static_cast<size_t>(cw) * ch * 4);
  std::vector<uint8_t> nv12(Nv12FrameBytes(cw, ch));
  CopyingSink sink(nv12.size());
  double now = 100.0;
  FramePipeline p;
  p.canvas = canvas.data();
  p.width = w;
  p.height = h;
  p.scaled = scaled.data();
  p.codedWidth = cw;
  p.codedHeight = ch;
  p.nv12 = nv12.data();
  p.sink = &sink;
  p.clock = [&now] { return now += 0.01; };
  // The first frame may size the scaling tables of the capture run.
  DeliverFrame(p, 100.0);

  const long before = AllocationCount();
  for (int i = 0; i < frames; ++i) {
    canvas[static_cast<size_t>(i) % canvas.size()] ^= 0x40;
    DeliverFrame(p, 100.0 + i * 0.033);
  }
  const long after = AllocationCount();
  return {after - before, sink.frames(), sink.lastTimestamp()};
}

TEST(DeliverFrameAllocation, HalvingStreamAllocatesNothingPerFrame) {
  const StreamResult run = StreamFrames(256, 144, 128, 72, 50);
  EXPECT_EQ(run.allocationsInLoop, 0);
  EXPECT_EQ(run.frames, 51);
  EXPECT_GT(run.lastTimestamp, 100.0);
}

TEST(DeliverFrameAllocation, BilinearStreamReusesItsTables) {
  const StreamResult run = StreamFrames(250, 140, 192, 108, 50);
  EXPECT_EQ(run.allocationsInLoop, 0);
  EXPECT_EQ(run.frames, 51);
}

// The capture loop over a scripted device: new images, pointer moves and idle repeats on
// the duplication path, then the plain path's steady slots. Only the start of a run may
// allocate (buffers, canvas, device).
long CaptureLoopAllocations(bool withOutput, int* frames) {
  ScreenScript script;
  script.clock.sleeps.reserve(4096);
  script.clock.sleepTimes.reserve(4096);
  script.setUpTimes.reserve(16);
  for (double t = 0.0; t < 2.0; t += 0.01) script.events.push_back({100.0 + t, DesktopEvent::Image, 0.0});
  for (double t = 2.0; t < 3.0; t += 0.005) script.events.push_back({100.0 + t, DesktopEvent::Pointer, 0.0});
  DisplayTarget display;
  display.id = 1;
  display.name = "Main display";
  display.width = 251;  // coded at 250x140: the bilinear path with its tables
  display.height = 141;
  static int marker = 0;
  if (withOutput) {
    display.output = std::shared_ptr<const DisplayOutput>(
        std::make_shared<int>(0), static_cast<const DisplayOutput*>(static_cast<const void*>(&marker)));
  }
  ScreenSystem system;
  system.enumerate = [display] { return std::vector<DisplayTarget>{display}; };
  system.makeDevice = [&script](const DisplayTarget&) -> std::unique_ptr<ScreenDevice> {
    return std::make_unique<ScriptedScreenDevice>(script);
  };
  system.names = {u"DXGI", u"GDI", "GDI", "AcquireNextFrame"};
  CopyingSink sink(Nv12FrameBytes(250, 140));
  std::atomic<bool> resend{false};
  SourceStatus status;
  ScreenCapture capture(system, &sink, resend, status, script.clock.Clock());
  if (!capture.Begin(1)) return -1;
  // The first frame sizes the scaling tables of the run.
  while (sink.frames() == 0) capture.Pass();

  const long before = AllocationCount();
  while (script.clock.now < 104.0) {
    if (script.clock.now > 101.0 && script.clock.now < 101.1) resend = true;
    capture.Pass();
  }
  const long after = AllocationCount();
  *frames = sink.frames();
  return after - before;
}

TEST(DeliverFrameAllocation, CaptureLoopAllocatesNothingPerFrame) {
  for (bool withOutput : {true, false}) {
    int frames = 0;
    EXPECT_EQ(CaptureLoopAllocations(withOutput, &frames), 0) << (withOutput ? "duplication" : "plain path");
    EXPECT_GT(frames, 90);  // three seconds of changes at 30 a second, then idle repeats
  }
}

}  // namespace
