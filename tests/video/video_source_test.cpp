#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "video/memory_canvas.h"
#include "video/video_source.h"

namespace {

// Canvases made by the source's pattern runs: how many exist right now and how many were made.
std::atomic<int> liveCanvases{0};
std::atomic<int> madeCanvases{0};

class CountedCanvas : public MemoryCanvas {
 public:
  CountedCanvas() {
    ++liveCanvases;
    ++madeCanvases;
  }
  ~CountedCanvas() override { --liveCanvases; }
};

std::unique_ptr<PatternCanvas> MakeCountedCanvas() { return std::make_unique<CountedCanvas>(); }

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class VideoSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    liveCanvases = 0;
    madeCanvases = 0;
  }
};

TEST_F(VideoSourceTest, SwitchesPatternToScreenToStopEndingEachThread) {
  VideoSource source(MakeCountedCanvas, ScreenSystem{});
  EXPECT_EQ(source.ReadSourceName(), u"-");
  EXPECT_EQ(source.ReadProblemText(), "");
  EXPECT_TRUE(source.sendSound.load());
  EXPECT_FALSE(source.resendRequested.load());

  source.StartPattern();
  ASSERT_TRUE(WaitFor([&] { return source.ReadSourceName() == u"pattern" && liveCanvases == 1; }));
  EXPECT_EQ(source.ReadProblemText(), "");

  // The pattern run has ended (its canvas is gone) by the time the new start returns.
  source.StartScreen(2);
  EXPECT_EQ(liveCanvases.load(), 0);
  EXPECT_EQ(source.ReadSourceName(), u"pattern");  // screen mode has not chosen a source yet

  EXPECT_TRUE(source.Stop());
  EXPECT_TRUE(source.Stop());  // a second stop finds no thread

  source.StartPattern();
  ASSERT_TRUE(WaitFor([&] { return madeCanvases == 2; }));
  EXPECT_TRUE(source.Stop());
  EXPECT_EQ(liveCanvases.load(), 0);
}

TEST_F(VideoSourceTest, StopWithoutStartIsHarmless) {
  VideoSource source(MakeCountedCanvas, ScreenSystem{});
  EXPECT_TRUE(source.Stop());
  EXPECT_TRUE(source.Stop());
  EXPECT_EQ(madeCanvases.load(), 0);
}

// A pattern run whose pause hangs past the 3000 ms join must still end on its own stop once
// it wakes, instead of running on beside the next run.
TEST_F(VideoSourceTest, RunThatOutlivesTheJoinStillEnds) {
  static std::mutex gateLock;
  static std::condition_variable gateChanged;
  static bool gateOpen;
  static std::atomic<bool> sleeping;
  gateOpen = false;
  sleeping = false;
  PacingClock hanging = {[] { return 0.0; },
                         [](int32_t) {
                           sleeping = true;
                           std::unique_lock<std::mutex> guard(gateLock);
                           gateChanged.wait(guard, [] { return gateOpen; });
                         }};
  VideoSource source(MakeCountedCanvas, ScreenSystem{}, hanging);
  source.StartPattern();
  ASSERT_TRUE(WaitFor([] { return sleeping.load(); }));

  EXPECT_FALSE(source.Stop());
  EXPECT_EQ(liveCanvases.load(), 1);
  {
    std::lock_guard<std::mutex> guard(gateLock);
    gateOpen = true;
  }
  gateChanged.notify_all();
  EXPECT_TRUE(WaitFor([] { return liveCanvases == 0; }));
}

class NullSink : public FrameSink {
 public:
  void SubmitFrame(const uint8_t*, int32_t, int32_t, double) override { ++frames; }
  std::atomic<int> frames{0};
};

// The source hands its encoder, sound handler and sound switch to the pattern run.
TEST_F(VideoSourceTest, PatternRunFeedsTheEncoderAndTheSoundSink) {
  static std::atomic<double> fakeNow{0.0};
  fakeNow = 10.0;
  // Each pause moves the clock on by 5 ms, so the run reaches its start at once.
  PacingClock fast = {[] { return fakeNow.load(); },
                      [](int32_t) {
                        fakeNow = fakeNow.load() + 0.005;
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                      }};
  NullSink sink;
  std::atomic<int> blocks{0};
  VideoSource source(MakeCountedCanvas, ScreenSystem{}, fast);
  source.encoder = &sink;
  source.soundSink = [&](double, uint32_t frames, const float*) {
    if (frames == 480) ++blocks;
  };
  source.StartPattern();
  EXPECT_TRUE(WaitFor([&] { return sink.frames >= 3 && blocks >= 3; }, std::chrono::milliseconds(10000)));
  source.sendSound = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int blocksWhenOff = blocks;
  const int framesWhenOff = sink.frames;
  EXPECT_TRUE(WaitFor([&] { return sink.frames >= framesWhenOff + 3; }, std::chrono::milliseconds(10000)));
  EXPECT_EQ(blocks.load(), blocksWhenOff);
  EXPECT_TRUE(source.Stop());
}

}  // namespace
