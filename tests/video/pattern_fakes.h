// A fake clock, a text renderer that records what it is asked to draw, and sinks that record
// what the pattern sends, for driving the sync test pattern without real time.
#pragma once

#include <cstdint>
#include <vector>

#include "base/pipeline_types.h"
#include "video/memory_canvas.h"
#include "video/sync_pattern.h"

struct FakeClock {
  double now = 0;
  std::vector<int32_t> sleeps;
  PacingClock Clock() {
    return {[this] { return now; }, [this](int32_t ms) { sleeps.push_back(ms); }};
  }
};

struct DrawnText {
  WideString text;
  CanvasRect rect;
};

class RecordingText : public TextRenderer {
 public:
  explicit RecordingText(std::vector<DrawnText>& drawn) : drawn_(drawn) {}
  bool Open(int32_t pixelHeight) override {
    pixelHeight_ = pixelHeight;
    return true;
  }
  void DrawCentered(const WideString& text, const CanvasRect& rect, CanvasColor, uint8_t*, int32_t, int32_t,
                    int32_t) override {
    drawn_.push_back({text, rect});
  }
  int32_t pixelHeight_ = 0;

 private:
  std::vector<DrawnText>& drawn_;
};

// One frame as it reached the encoder, with the canvas pixels sampled at the moment of the call.
struct SentFrame {
  double timestamp = 0;
  int32_t width = 0;
  int32_t height = 0;
  CanvasColor corner = 0;           // canvas (0, 0)
  std::vector<CanvasColor> barRow;  // canvas row 930, every pixel
  uint8_t lumaCorner = 0;           // NV12 Y at (0, 0)
  uint8_t lumaCentre = 0;           // NV12 Y at (960, 300)
  uint8_t chromaCorner[2] = {};     // NV12 U, V of the pair at (0, 0)
};

inline CanvasColor PixelAt(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y) {
  const uint8_t* p = pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
  return static_cast<CanvasColor>(p[2]) | (static_cast<CanvasColor>(p[1]) << 8) |
         (static_cast<CanvasColor>(p[0]) << 16);
}

class RecordingSink : public FrameSink {
 public:
  explicit RecordingSink(const PatternCanvas& canvas) : canvas_(canvas) {}
  void SubmitFrame(const uint8_t* data, int32_t width, int32_t height, double timestamp) override {
    SentFrame f;
    f.timestamp = timestamp;
    f.width = width;
    f.height = height;
    const uint8_t* pixels = canvas_.Pixels();
    const int32_t stride = canvas_.Stride();
    f.corner = PixelAt(pixels, stride, 0, 0);
    for (int32_t x = 0; x < width; ++x) f.barRow.push_back(PixelAt(pixels, stride, x, 930));
    f.lumaCorner = data[0];
    f.lumaCentre = data[300 * width + 960];
    f.chromaCorner[0] = data[static_cast<size_t>(width) * height];
    f.chromaCorner[1] = data[static_cast<size_t>(width) * height + 1];
    frames.push_back(f);
  }
  std::vector<SentFrame> frames;

 private:
  const PatternCanvas& canvas_;
};

struct SentBlock {
  double timestamp = 0;
  uint32_t frames = 0;
  std::vector<float> samples;
};

struct RecordingSound {
  std::vector<SentBlock> blocks;
  SampleBlockHandler Handler() {
    return [this](double timestamp, uint32_t frames, const float* samples) {
      blocks.push_back({timestamp, frames, std::vector<float>(samples, samples + frames * 2)});
    };
  }
};
