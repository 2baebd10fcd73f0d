#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/log_capture.h"
#include "tests/video/convert/convert_test_images.h"
#include "video/convert/frame_convert.h"
#include "video/convert/scale_bgra.h"
#include "video/deliver_frame.h"

namespace {

struct TimestampCase {
  const char* what;
  double now, captureTime, lastTimestamp, expected;
};

TEST(NextFrameTimestamp, NeverLaterThanNowAndRisesByAtLeastOneMillisecond) {
  const TimestampCase cases[] = {
      {"capture time in the past is kept", 10.0, 9.5, 9.0, 9.5},
      {"capture time in the future is replaced by now", 10.0, 12.0, 9.0, 10.0},
      {"equal to the last timestamp", 10.0, 9.0, 9.0, 9.001},
      {"earlier than the last timestamp", 10.0, 8.0, 9.0, 9.001},
      {"now itself not after the last timestamp", 9.0, 12.0, 9.0, 9.001},
      {"first frame of a run", 10.0, 10.0, 0.0, 10.0},
  };
  for (const TimestampCase& c : cases) {
    EXPECT_DOUBLE_EQ(NextFrameTimestamp(c.now, c.captureTime, c.lastTimestamp), c.expected) << c.what;
  }
}

struct Submitted {
  std::vector<uint8_t> data;
  int32_t width;
  int32_t height;
  double timestamp;
};

class RecordingSink : public FrameSink {
 public:
  void SubmitFrame(const uint8_t* data, int32_t width, int32_t height, double timestamp) override {
    frames.push_back({std::vector<uint8_t>(data, data + Nv12FrameBytes(width, height)), width, height, timestamp});
    if (onSubmit) onSubmit();
  }
  std::vector<Submitted> frames;
  std::function<void()> onSubmit;
};

// A canvas, buffers and a scripted clock: every clock read returns the next value.
struct PipelineFixture : ::testing::Test {
  void Build(int w, int h, int cw, int ch) {
    canvas = RandomImage(w * 4, h, 3, false);
    scaled.assign(static_cast<size_t>(cw) * ch * 4, 0);
    nv12.assign(Nv12FrameBytes(cw, ch), 0);
    p.canvas = canvas.data();
    p.width = w;
    p.height = h;
    p.scaled = (cw != w || ch != h) ? scaled.data() : nullptr;
    p.codedWidth = cw;
    p.codedHeight = ch;
    p.nv12 = nv12.data();
    p.sink = &sink;
    p.clock = [this] {
      const double t = clockReadings.at(nextReading);
      ++nextReading;
      return t;
    };
  }

  std::vector<uint8_t> canvas, scaled, nv12;
  RecordingSink sink;
  FramePipeline p;
  std::vector<double> clockReadings;
  size_t nextReading = 0;
};

std::vector<uint8_t> Expected(const std::vector<uint8_t>& canvas, int w, int h, int cw, int ch) {
  std::vector<uint8_t> picture = canvas;
  if (cw != w || ch != h) {
    picture.assign(static_cast<size_t>(cw) * ch * 4, 0);
    ScaleBgra(canvas.data(), w * 4, w, h, picture.data(), cw, ch);
  }
  std::vector<uint8_t> nv12(Nv12FrameBytes(cw, ch));
  ConvertToNV12(picture.data(), cw * 4, cw, ch, nv12.data());
  return nv12;
}

TEST_F(PipelineFixture, ScalesConvertsAndStampsEachFrame) {
  Build(8, 6, 6, 4);
  const std::vector<uint8_t> expected = Expected(canvas, 8, 6, 6, 4);
  size_t readingsBeforeSubmit = 0;
  sink.onSubmit = [&] { readingsBeforeSubmit = nextReading; };

  // Frame 1 captured at 4.0, sent at 5.0, submit returns at 5.2; frame 2 has the same capture
  // time; frame 3 a capture time in the future.
  clockReadings = {5.0, 5.2, 6.0, 6.1, 7.0, 7.3};
  ASSERT_TRUE(DeliverFrame(p, 4.0));
  EXPECT_EQ(readingsBeforeSubmit, 1u);
  EXPECT_DOUBLE_EQ(p.lastTimestamp, 4.0);
  EXPECT_DOUBLE_EQ(p.lastSent, 5.2);
  ASSERT_TRUE(DeliverFrame(p, 4.0));
  ASSERT_TRUE(DeliverFrame(p, 9.0));
  EXPECT_DOUBLE_EQ(p.lastTimestamp, 7.0);
  EXPECT_DOUBLE_EQ(p.lastSent, 7.3);

  ASSERT_EQ(sink.frames.size(), 3u);
  EXPECT_EQ(sink.frames[0].width, 6);
  EXPECT_EQ(sink.frames[0].height, 4);
  EXPECT_EQ(sink.frames[0].data, expected);
  EXPECT_DOUBLE_EQ(sink.frames[0].timestamp, 4.0);
  EXPECT_DOUBLE_EQ(sink.frames[1].timestamp, 4.001);
  EXPECT_DOUBLE_EQ(sink.frames[2].timestamp, 7.0);
}

// A repeat is the last frame's bytes as they were (the canvas is not read again), stamped
// with the time of sending; before any frame there is nothing to repeat.
TEST_F(PipelineFixture, RepeatSendsTheLastFrameUnreadAtTheTimeOfSending) {
  Build(6, 4, 6, 4);
  clockReadings = {2.0, 2.1, 2.5, 2.6, 3.0, 3.1};
  EXPECT_FALSE(RepeatFrame(p));
  EXPECT_TRUE(sink.frames.empty());
  nextReading = 0;
  ASSERT_TRUE(DeliverFrame(p, 1.5));
  const std::vector<uint8_t> first = sink.frames[0].data;
  for (uint8_t& b : canvas) b = static_cast<uint8_t>(b ^ 0xff);
  ASSERT_TRUE(RepeatFrame(p));
  ASSERT_TRUE(RepeatFrame(p));
  ASSERT_EQ(sink.frames.size(), 3u);
  EXPECT_EQ(sink.frames[1].data, first);
  EXPECT_EQ(sink.frames[2].data, first);
  EXPECT_DOUBLE_EQ(sink.frames[1].timestamp, 2.5);
  EXPECT_DOUBLE_EQ(sink.frames[2].timestamp, 3.0);
  EXPECT_DOUBLE_EQ(p.lastSent, 3.1);
}

// With the changed rows given, only those (widened to whole chroma row pairs) are converted
// again and the rest of the frame is the last one's; the first frame is converted whole.
TEST_F(PipelineFixture, ConvertsOnlyTheChangedRowsAfterTheFirstFrame) {
  Build(6, 8, 6, 8);
  clockReadings = {1.0, 1.1, 2.0, 2.1, 3.0, 3.1};
  int32_t changedTop = 3;
  int32_t changedBottom = 5;  // rows 3 and 4
  p.changedRows = [&](int32_t& top, int32_t& bottom) {
    top = changedTop;
    bottom = changedBottom;
    return true;
  };
  ASSERT_TRUE(DeliverFrame(p, 0.5));
  EXPECT_EQ(sink.frames[0].data, Expected(canvas, 6, 8, 6, 8));
  const std::vector<uint8_t> before = canvas;
  for (size_t i = 0; i < canvas.size(); ++i) canvas[i] = static_cast<uint8_t>(canvas[i] + 77);
  ASSERT_TRUE(DeliverFrame(p, 1.5));
  // Rows 2 to 5 are the new picture's, rows 0, 1, 6 and 7 the old one's.
  std::vector<uint8_t> mixed = before;
  std::copy(canvas.begin() + 2 * 6 * 4, canvas.begin() + 6 * 6 * 4, mixed.begin() + 2 * 6 * 4);
  EXPECT_EQ(sink.frames[1].data, Expected(mixed, 6, 8, 6, 8));
  changedTop = 0;
  changedBottom = 8;
  ASSERT_TRUE(DeliverFrame(p, 2.5));
  EXPECT_EQ(sink.frames[2].data, Expected(canvas, 6, 8, 6, 8));
}

TEST_F(PipelineFixture, ConvertsTheCanvasItselfAtTheCodedSize) {
  Build(6, 4, 6, 4);
  clockReadings = {1.0, 1.1};
  ASSERT_TRUE(DeliverFrame(p, 0.5));
  ASSERT_EQ(sink.frames.size(), 1u);
  EXPECT_EQ(sink.frames[0].data, Expected(canvas, 6, 4, 6, 4));
}

// The cursor is drawn by the hook; whatever it draws must be in the frame.
TEST_F(PipelineFixture, HookRunsBeforeThePixelsAreRead) {
  Build(8, 4, 4, 2);
  p.finishCanvas = [this] {
    for (size_t i = 0; i < canvas.size(); ++i) canvas[i] = 255;
  };
  clockReadings = {1.0, 1.1};
  ASSERT_TRUE(DeliverFrame(p, 1.0));
  ASSERT_EQ(sink.frames.size(), 1u);
  EXPECT_EQ(sink.frames[0].data, (std::vector<uint8_t>{235, 235, 235, 235, 235, 235, 235, 235, 128, 128, 128, 128}));
}

TEST_F(PipelineFixture, MissingScaledBufferSendsNothing) {
  Build(8, 6, 6, 4);
  p.scaled = nullptr;
  p.lastTimestamp = 3.0;
  ASSERT_FALSE(DeliverFrame(p, 4.0));
  EXPECT_TRUE(sink.frames.empty());
  EXPECT_EQ(nextReading, 0u);
  EXPECT_DOUBLE_EQ(p.lastTimestamp, 3.0);
}

// A run whose pipeline lacks a part drops every frame, 30 a second: one line per run, and
// the next run (a new pipeline) says it again.
TEST_F(PipelineFixture, MissingPartIsLoggedOncePerPipeline) {
  const std::string line = "screen: frame pipeline is missing a buffer, frame dropped";
  LogCapture log("deliver_frame_drop");
  Build(6, 4, 6, 4);
  p.sink = nullptr;
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(DeliverFrame(p, 1.0 + i));
  EXPECT_EQ(log.Lines(line), 1);

  FramePipeline nextRun;
  nextRun.canvas = canvas.data();
  nextRun.width = nextRun.codedWidth = 6;
  nextRun.height = nextRun.codedHeight = 4;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(DeliverFrame(nextRun, 1.0 + i));
  EXPECT_EQ(log.Lines(line), 2);
}

}  // namespace
