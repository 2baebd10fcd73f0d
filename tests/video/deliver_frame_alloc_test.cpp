// A steady stream of frames through the pipeline allocates nothing. This binary replaces the
// global operator new to count every allocation the program makes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "tests/video/convert/convert_test_images.h"
#include "video/convert/frame_convert.h"
#include "video/deliver_frame.h"

namespace {
std::atomic<long> g_allocations{0};

void* CountedAllocate(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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

  const long before = g_allocations.load();
  for (int i = 0; i < frames; ++i) {
    canvas[static_cast<size_t>(i) % canvas.size()] ^= 0x40;
    DeliverFrame(p, 100.0 + i * 0.033);
  }
  const long after = g_allocations.load();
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

// The counter itself must see allocations, or the tests above would pass vacuously.
TEST(DeliverFrameAllocation, CounterSeesAllocations) {
  static std::atomic<std::vector<int>*> kept{nullptr};
  const long before = g_allocations.load();
  kept.store(new std::vector<int>(10));
  const long after = g_allocations.load();
  delete kept.exchange(nullptr);
  EXPECT_GE(after - before, 2);
}

}  // namespace
