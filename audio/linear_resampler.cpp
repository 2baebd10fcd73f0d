#include "audio/linear_resampler.h"

#include <cstddef>

namespace {
constexpr double kOutputRate = 48000.0;
}

void LinearResampler::Reset(uint32_t rate) {
  rate_ = rate == 0 ? 48000 : rate;
  step_ = rate_ / kOutputRate;
  position_ = 0.0;
  previousLeft_ = 0.0f;
  previousRight_ = 0.0f;
  outputTime_ = 0.0;
  output_.clear();
}

void LinearResampler::Reserve(uint32_t inputFrames) {
  const size_t frames = static_cast<size_t>(inputFrames / step_) + 2;
  if (output_.capacity() < frames * 2) output_.reserve(frames * 2);
}

void LinearResampler::Process(const float* block, uint32_t frames, double time) {
  const double start = position_;
  output_.clear();
  Reserve(frames);
  const double n = frames;
  while (position_ < n) {
    const auto i = static_cast<size_t>(position_);
    const double f = position_ - static_cast<double>(i);
    const double left0 = i == 0 ? previousLeft_ : block[2 * (i - 1)];
    const double right0 = i == 0 ? previousRight_ : block[2 * (i - 1) + 1];
    output_.push_back(static_cast<float>(left0 + (block[2 * i] - left0) * f));
    output_.push_back(static_cast<float>(right0 + (block[2 * i + 1] - right0) * f));
    position_ += step_;
  }
  position_ -= n;
  if (frames > 0) {
    previousLeft_ = block[2 * (frames - 1)];
    previousRight_ = block[2 * (frames - 1) + 1];
  }
  outputTime_ = time + (start - 1.0) / rate_;
}
