#include "video/sync_pattern.h"

#include <cmath>
#include <cstdio>

#include "base/log.h"
#include "video/convert/frame_convert.h"

namespace {

constexpr int32_t kPassPauseMs = 2;
// 2 pi x 1000 Hz as a fixed literal, so that every build makes the same samples.
constexpr double kClickRadiansPerSecond = 6283.18530717958;
constexpr float kClickAmplitude = 0.5f;
constexpr size_t kTextBufferChars = 64;

}  // namespace

float ClickSample(int64_t n) {
  const int64_t m = n % kPatternSampleRate;
  if (m >= kClickSamples) return 0.0f;
  // The sine in double, then float, then the amplitude as a float: the samples are exact
  // and the same on every system.
  const float s = static_cast<float>(std::sin(static_cast<double>(m) * kClickRadiansPerSecond / kPatternSampleRate));
  return s * kClickAmplitude;
}

int32_t BarLeft(int32_t k) {
  return static_cast<int32_t>(static_cast<double>(k) / kPatternFramesPerSecond * kBarTravel);
}

WideString PatternText(int64_t frame) {
  char text[kTextBufferChars];
  std::snprintf(text, sizeof text, "SYNC TEST  %lld.%02d", static_cast<long long>(frame / kPatternFramesPerSecond),
                static_cast<int>(frame % kPatternFramesPerSecond));
  return ToWide(text);
}

SyncPattern::SyncPattern(PatternCanvas& canvas, FrameSink* encoder, const SampleBlockHandler& soundSink,
                         const std::atomic<bool>& sendSound, PacingClock clock)
    : canvas_(canvas), encoder_(encoder), soundSink_(soundSink), sendSound_(sendSound), clock_(std::move(clock)) {}

void SyncPattern::Begin() {
  CanvasStyle style;
  style.fillColors = {kFlashColor, kPatternBackgroundColor, kBarColor};
  style.textColor = kPatternTextColor;
  style.textHeight = kPatternTextHeight;
  haveCanvas_ = canvas_.Open(kPatternWidth, kPatternHeight, style);
  // Without a picture the click still runs on time; frames are skipped.
  if (!haveCanvas_) Log("pattern: cannot make the picture, sending sound only");
  nv12_.assign(Nv12FrameBytes(kPatternWidth, kPatternHeight), 0);
  block_.assign(kPatternBlockFrames * 2, 0.0f);

  start_ = std::ceil(clock_.now()) + 1;
  Log("pattern: starts at %.3f", start_);
  frame_ = 0;
  sample_ = 0;
  nextFrameTime_ = start_;
  nextBlockTime_ = start_ + static_cast<double>(kPatternBlockFrames) / kPatternSampleRate;
}

void SyncPattern::Pass() {
  const double now = clock_.now();
  // Every frame and block missed during a stall goes out at once with its own nominal time.
  while (now >= nextFrameTime_) {
    SendFrame();
    ++frame_;
    nextFrameTime_ = start_ + static_cast<double>(frame_) / kPatternFramesPerSecond;
  }
  while (now >= nextBlockTime_) {
    SendBlock();
    nextBlockTime_ = start_ + static_cast<double>(sample_ + kPatternBlockFrames) / kPatternSampleRate;
  }
}

void SyncPattern::SendFrame() {
  if (!haveCanvas_) return;
  const int32_t k = static_cast<int32_t>(frame_ % kPatternFramesPerSecond);
  const CanvasRect whole = {0, 0, kPatternWidth, kPatternHeight};
  if (k == 0) {
    canvas_.FillRect(whole, kFlashColor);
  } else {
    canvas_.FillRect(whole, kPatternBackgroundColor);
    const int32_t left = BarLeft(k);
    canvas_.FillRect({left, kBarTop, left + kBarWidth, kBarBottom}, kBarColor);
    canvas_.DrawCenteredText(PatternText(frame_), kPatternTextRect);
  }
  canvas_.Flush();
  ConvertToNV12(canvas_.Pixels(), canvas_.Stride(), kPatternWidth, kPatternHeight, nv12_.data());
  if (encoder_) {
    encoder_->SubmitFrame(nv12_.data(), kPatternWidth, kPatternHeight,
                          start_ + static_cast<double>(frame_) / kPatternFramesPerSecond);
  }
}

void SyncPattern::SendBlock() {
  const int64_t first = sample_;
  for (uint32_t i = 0; i < kPatternBlockFrames; ++i) {
    const float v = ClickSample(sample_);
    block_[2 * i] = v;
    block_[2 * i + 1] = v;
    ++sample_;
  }
  // The count runs on while sound is off, so that it resumes in step with the flashes.
  if (sendSound_.load() && soundSink_) {
    soundSink_(start_ + static_cast<double>(first) / kPatternSampleRate, kPatternBlockFrames, block_.data());
  }
}

void SyncPattern::End() {
  canvas_.Close();
  haveCanvas_ = false;
  nv12_.clear();
  nv12_.shrink_to_fit();
  block_.clear();
}

void SyncPattern::Run(const std::atomic<bool>& stop) {
  Begin();
  do {
    Pass();
    clock_.sleep(kPassPauseMs);
  } while (!stop.load());
  End();
}
