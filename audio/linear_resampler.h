// Linear interpolation of stereo float blocks from a device's rate to 48 kHz, stateful across
// the blocks of one capture period so that the seams between packets stay smooth.
#pragma once

#include <cstdint>
#include <vector>

class LinearResampler {
 public:
  // A fresh stream at rate frames per second.
  void Reset(uint32_t rate);

  // The block of frames x 2 floats at rate, taken at time (seconds of its first frame). The
  // result is in Output() (storage reused); its first frame lies one input frame behind the
  // interpolation point, which OutputTime says.
  void Process(const float* block, uint32_t frames, double time);
  const float* Output() const { return output_.data(); }
  uint32_t OutputFrames() const { return static_cast<uint32_t>(output_.size() / 2); }
  double OutputTime() const { return outputTime_; }
  // So that a steady stream never grows the output buffer.
  void Reserve(uint32_t inputFrames);

 private:
  uint32_t rate_ = 48000;
  double step_ = 1.0;
  double position_ = 0.0;
  float previousLeft_ = 0.0f;
  float previousRight_ = 0.0f;
  double outputTime_ = 0.0;
  std::vector<float> output_;
};
