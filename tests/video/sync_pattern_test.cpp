#include <gtest/gtest.h>

#include <cmath>

#include "tests/video/convert/bt709_reference.h"
#include "tests/video/pattern_fakes.h"
#include "video/sync_pattern.h"

namespace {

constexpr CanvasColor kBackground = 0x291712;
constexpr CanvasColor kBar = 0xDBBF17;
constexpr CanvasColor kWhite = 0xFFFFFF;

// The click as the phone computes it: sine in double, then float, times 0.5 as a float.
float ReferenceClick(int64_t m) {
  if (m >= 720) return 0.0f;
  return static_cast<float>(std::sin(static_cast<double>(m) * 6283.18530717958 / 48000)) * 0.5f;
}

class SyncPatternTest : public testing::Test {
 protected:
  SyncPatternTest()
      : canvas_(std::make_unique<RecordingText>(texts_)),
        sink_(canvas_),
        handler_(sound_.Handler()),
        pattern_(canvas_, &sink_, handler_, sendSound_, clock_.Clock()) {}

  void BeginAt(double now) {
    clock_.now = now;
    pattern_.Begin();
    start_ = pattern_.StartTime();
  }
  void PassAt(double sinceStart) {
    clock_.now = start_ + sinceStart;
    pattern_.Pass();
  }
  double FrameTime(int64_t f) const { return start_ + static_cast<double>(f) / 30; }

  FakeClock clock_;
  std::vector<DrawnText> texts_;
  MemoryCanvas canvas_;
  RecordingSink sink_;
  RecordingSound sound_;
  SampleBlockHandler handler_;
  std::atomic<bool> sendSound_{true};
  SyncPattern pattern_;
  double start_ = 0;
};

TEST_F(SyncPatternTest, StartsOnTheFirstWholeSecondAtLeastOneSecondAhead) {
  const struct {
    double now;
    double start;
  } cases[] = {{1000.2, 1002.0}, {1000.0, 1001.0}, {1000.999, 1002.0}, {0.5, 2.0}};
  for (const auto& c : cases) {
    FakeClock clock;
    clock.now = c.now;
    std::atomic<bool> send{true};
    SampleBlockHandler none;
    SyncPattern pattern(canvas_, &sink_, none, send, clock.Clock());
    pattern.Begin();
    EXPECT_EQ(pattern.StartTime(), c.start) << c.now;
    pattern.End();
  }
}

TEST_F(SyncPatternTest, NothingBeforeStartThenFlashAndClickAtStart) {
  BeginAt(5000.25);
  PassAt(-0.001);
  EXPECT_TRUE(sink_.frames.empty());
  EXPECT_TRUE(sound_.blocks.empty());

  PassAt(0);
  ASSERT_EQ(sink_.frames.size(), 1u);
  EXPECT_EQ(sink_.frames[0].timestamp, start_);
  EXPECT_EQ(sink_.frames[0].width, 1920);
  EXPECT_EQ(sink_.frames[0].height, 1080);
  EXPECT_EQ(sink_.frames[0].corner, kWhite);
  for (CanvasColor c : sink_.frames[0].barRow) ASSERT_EQ(c, kWhite);
  EXPECT_EQ(sink_.frames[0].lumaCorner, 235);  // white in limited range, with no chroma
  EXPECT_EQ(sink_.frames[0].chromaCorner[0], 128);
  EXPECT_EQ(sink_.frames[0].chromaCorner[1], 128);
  EXPECT_TRUE(texts_.empty());  // the flash carries no text
  // The first block is due when its 10 ms have passed.
  EXPECT_TRUE(sound_.blocks.empty());

  PassAt(0.01);
  ASSERT_EQ(sound_.blocks.size(), 1u);
  EXPECT_EQ(sound_.blocks[0].timestamp, start_);
  EXPECT_EQ(sound_.blocks[0].frames, 480u);
  EXPECT_EQ(sound_.blocks[0].samples[0], 0.0f);  // zero phase exactly at the second
  EXPECT_NE(sound_.blocks[0].samples[2], 0.0f);
}

TEST_F(SyncPatternTest, DarkFramesCarryTheBarAndTheRunningTime) {
  BeginAt(10.0);
  for (int64_t f = 0; f <= 37; ++f) PassAt(static_cast<double>(f) / 30);
  ASSERT_EQ(sink_.frames.size(), 38u);
  for (int64_t f = 1; f < 30; ++f) {
    SCOPED_TRACE(f);
    const SentFrame& frame = sink_.frames[f];
    const int32_t left = BarLeft(static_cast<int32_t>(f));
    EXPECT_EQ(frame.corner, kBackground);
    EXPECT_EQ(frame.barRow[left - 1], kBackground);
    EXPECT_EQ(frame.barRow[left], kBar);
    EXPECT_EQ(frame.barRow[left + 79], kBar);
    EXPECT_EQ(frame.barRow[left + 80], kBackground);
    EXPECT_LT(frame.lumaCentre, 64);  // dark in the encoded frame too
  }
  // The background's colour within a step of its exact value.
  const Bt709 background = ExactBt709(0x12, 0x17, 0x29);
  EXPECT_NEAR(sink_.frames[1].lumaCorner, background.y, 1.0);
  EXPECT_NEAR(sink_.frames[1].chromaCorner[0], background.u, 1.0);
  EXPECT_NEAR(sink_.frames[1].chromaCorner[1], background.v, 1.0);
  EXPECT_EQ(BarLeft(1), 61);
  EXPECT_EQ(BarLeft(29), 1778);
  EXPECT_EQ(sink_.frames[1].barRow[61], kBar);
  EXPECT_EQ(sink_.frames[29].barRow[1778], kBar);
  EXPECT_EQ(sink_.frames[29].barRow[1858], kBackground);

  // Frame 30 is the next flash; then the text counts on from 1.01.
  EXPECT_EQ(sink_.frames[30].corner, kWhite);
  EXPECT_EQ(sink_.frames[30].timestamp, start_ + 1);
  ASSERT_EQ(texts_.size(), 36u);  // frames 1-29 and 31-37
  EXPECT_EQ(texts_[0].text, u"SYNC TEST  0.01");
  EXPECT_EQ(texts_[28].text, u"SYNC TEST  0.29");
  EXPECT_EQ(texts_[35].text, u"SYNC TEST  1.07");
  EXPECT_EQ(texts_[0].rect.left, 0);
  EXPECT_EQ(texts_[0].rect.top, 420);
  EXPECT_EQ(texts_[0].rect.right, 1920);
  EXPECT_EQ(texts_[0].rect.bottom, 620);
  EXPECT_EQ(PatternText(12 * 30 + 7), u"SYNC TEST  12.07");
  EXPECT_EQ(PatternText(100 * 30 + 29), u"SYNC TEST  100.29");
}

TEST_F(SyncPatternTest, ClickStartsEverySecondAndIsExactlyZeroBetween) {
  BeginAt(77.5);
  PassAt(2.005);
  // Blocks end at start + 0.01, 0.02, ...: 200 of them have ended by 2.005.
  ASSERT_EQ(sound_.blocks.size(), 200u);
  std::vector<float> left;
  for (size_t i = 0; i < sound_.blocks.size(); ++i) {
    const SentBlock& b = sound_.blocks[i];
    ASSERT_EQ(b.timestamp, start_ + static_cast<double>(i * 480) / 48000) << i;
    for (uint32_t s = 0; s < b.frames; ++s) {
      ASSERT_EQ(b.samples[2 * s], b.samples[2 * s + 1]);
      left.push_back(b.samples[2 * s]);
    }
  }
  for (int64_t second = 0; second < 2; ++second) {
    SCOPED_TRACE(second);
    const int64_t base = second * 48000;
    for (int64_t m = 0; m < 720; ++m) ASSERT_EQ(left[base + m], ReferenceClick(m)) << m;
    for (int64_t m = 1; m < 720; ++m) ASSERT_NE(left[base + m], 0.0f) << m;
    for (int64_t m = 720; m < 48000; ++m) ASSERT_EQ(left[base + m], 0.0f) << m;
  }
  float peak = 0;
  for (int64_t m = 0; m < 720; ++m) peak = std::max(peak, std::fabs(left[m]));
  EXPECT_NEAR(peak, 0.5f, 1e-6);
  EXPECT_EQ(ClickSample(48000), 0.0f);
  EXPECT_EQ(ClickSample(48012), ReferenceClick(12));
}

TEST_F(SyncPatternTest, SoundOffKeepsFramesAndTheSampleCountRunning) {
  BeginAt(3.0);
  sendSound_ = false;
  for (int i = 0; i <= 94; ++i) PassAt(i * 0.01);
  PassAt(0.955);
  EXPECT_TRUE(sound_.blocks.empty());
  EXPECT_EQ(sink_.frames.size(), 29u);  // frames at 0 .. 28/30 fall before 0.95

  sendSound_ = true;
  PassAt(1.02);
  ASSERT_FALSE(sound_.blocks.empty());
  EXPECT_DOUBLE_EQ(sound_.blocks.front().timestamp, start_ + 0.95);
  // The block that begins at the next whole second still carries the click.
  const SentBlock& atSecond = sound_.blocks[5];
  EXPECT_EQ(atSecond.timestamp, start_ + 1.0);
  EXPECT_EQ(atSecond.samples[0], 0.0f);
  EXPECT_EQ(atSecond.samples[2], ReferenceClick(1));
  EXPECT_EQ(sound_.blocks[4].samples[2], 0.0f);
}

TEST_F(SyncPatternTest, CatchUpAfterStallSendsEveryMissedFrameAndBlockWithItsOwnTime) {
  BeginAt(42.7);
  PassAt(0);
  ASSERT_EQ(sink_.frames.size(), 1u);
  PassAt(0.5);  // the thread was held up for half a second
  ASSERT_EQ(sink_.frames.size(), 16u);
  for (int64_t f = 0; f < 16; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(sink_.frames[f].timestamp, FrameTime(f));
    if (f > 0) {
      EXPECT_EQ(sink_.frames[f].barRow[BarLeft(static_cast<int32_t>(f))], kBar);
    }
  }
  ASSERT_EQ(sound_.blocks.size(), 50u);
  EXPECT_EQ(sound_.blocks.back().timestamp, start_ + 49.0 * 480 / 48000);
}

TEST_F(SyncPatternTest, RunSleepsTwoMillisecondsPerPassUntilStop) {
  std::atomic<bool> stop{false};
  FakeClock clock;
  clock.now = 100.0;
  const double start = 101.0;
  SampleBlockHandler handler = sound_.Handler();
  PacingClock paced = {[&] { return clock.now; },
                       [&](int32_t ms) {
                         clock.sleeps.push_back(ms);
                         clock.now = clock.now < start ? start : clock.now + ms / 1000.0;
                         if (clock.now >= start + 0.085) stop = true;
                       }};
  SyncPattern pattern(canvas_, &sink_, handler, sendSound_, paced);
  pattern.Run(stop);
  ASSERT_FALSE(clock.sleeps.empty());
  for (int32_t ms : clock.sleeps) EXPECT_EQ(ms, 2);
  EXPECT_EQ(pattern.StartTime(), start);
  ASSERT_EQ(sink_.frames.size(), 3u);  // 0, 1/30, 2/30 by the last pass near start + 0.084
  EXPECT_EQ(sink_.frames[2].timestamp, start + 2.0 / 30);
  EXPECT_EQ(sound_.blocks.size(), 8u);
  EXPECT_EQ(canvas_.Stride(), 0);  // the picture is released at the end of the run
}

class FailingCanvas : public PatternCanvas {
 public:
  bool Open(int32_t, int32_t, const CanvasStyle&) override { return false; }
  void FillRect(const CanvasRect&, CanvasColor) override { ++draws; }
  void DrawCenteredText(const WideString&, const CanvasRect&) override { ++draws; }
  void Flush() override {}
  const uint8_t* Pixels() const override { return nullptr; }
  int32_t Stride() const override { return 0; }
  void Close() override {}
  int draws = 0;
};

TEST(SyncPatternWithoutCanvas, SendsSoundOnlyAndNeverDraws) {
  FailingCanvas canvas;
  FakeClock clock;
  clock.now = 1.0;
  RecordingSound sound;
  SampleBlockHandler handler = sound.Handler();
  std::atomic<bool> send{true};
  RecordingSink sink(canvas);
  SyncPattern pattern(canvas, &sink, handler, send, clock.Clock());
  pattern.Begin();
  clock.now = pattern.StartTime() + 0.1;
  pattern.Pass();
  EXPECT_EQ(canvas.draws, 0);
  EXPECT_TRUE(sink.frames.empty());
  EXPECT_EQ(sound.blocks.size(), 10u);
}

}  // namespace
