// The sync test pattern: a white frame and a 1 kHz click at the same whole second, every
// second, so that the phone can measure how far picture and sound are apart. Between flashes
// a dark frame with a moving bar and the running time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/pipeline_types.h"
#include "base/text.h"
#include "video/pacing_clock.h"
#include "video/pattern_canvas.h"

constexpr int32_t kPatternWidth = 1920;
constexpr int32_t kPatternHeight = 1080;
constexpr int32_t kPatternFramesPerSecond = 30;
constexpr int32_t kPatternSampleRate = 48000;
constexpr uint32_t kPatternBlockFrames = 480;
constexpr int32_t kClickSamples = 720;  // 15 ms: 15 whole cycles of 1 kHz

constexpr CanvasColor kFlashColor = 0xFFFFFF;
constexpr CanvasColor kPatternBackgroundColor = 0x291712;
constexpr CanvasColor kBarColor = 0xDBBF17;
constexpr CanvasColor kPatternTextColor = 0xF2F2F2;
constexpr int32_t kPatternTextHeight = 120;
constexpr CanvasRect kPatternTextRect = {0, 420, 1920, 620};
constexpr int32_t kBarTop = 900;
constexpr int32_t kBarBottom = 960;
constexpr int32_t kBarWidth = 80;
constexpr int32_t kBarTravel = 1840;  // the bar's left edge runs from 0 to nearly this

// Sample n of the sound (both channels carry it): the click during the first 720 samples
// of every second, exact zeros otherwise.
float ClickSample(int64_t n);
// Left edge of the bar on frame k (1 to 29) of a second.
int32_t BarLeft(int32_t k);
// "SYNC TEST  " with the whole seconds since start, a point and the frame in the second.
WideString PatternText(int64_t frame);

class SyncPattern {
 public:
  // encoder may be null (frames are drawn but go nowhere); soundSink may be empty.
  SyncPattern(PatternCanvas& canvas, FrameSink* encoder, const SampleBlockHandler& soundSink,
              const std::atomic<bool>& sendSound, PacingClock clock);

  // Makes the picture and picks the start: the first whole second at least 1 s ahead.
  void Begin();
  // One pass: every frame and every sound block that is due, without sleeping.
  void Pass();
  // Releases what Begin made.
  void End();
  // Begin, then passes 2 ms apart until stop is seen at the end of one, then End.
  void Run(const std::atomic<bool>& stop);

  double StartTime() const { return start_; }

 private:
  void SendFrame();
  void SendBlock();

  PatternCanvas& canvas_;
  FrameSink* encoder_;
  const SampleBlockHandler& soundSink_;
  const std::atomic<bool>& sendSound_;
  PacingClock clock_;

  bool haveCanvas_ = false;
  std::vector<uint8_t> nv12_;
  std::vector<float> block_;
  double start_ = 0;
  int64_t frame_ = 0;
  int64_t sample_ = 0;
  double nextFrameTime_ = 0;
  double nextBlockTime_ = 0;
};
