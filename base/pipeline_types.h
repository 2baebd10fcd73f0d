// The hand-offs between the pipeline's workers: frames into the encoder, access units out
// of it, and blocks of sound from the sound thread or the pattern thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// keyframe: the access unit holds an IDR slice; timestamp: seconds of MonotonicSeconds;
// accessUnit: NAL units each behind a 4-byte big-endian length, without SPS, PPS, SEI and
// delimiters; sps, pps: bare NAL units, possibly empty. Valid during the call only.
using EncodedFrameHandler =
    std::function<void(bool keyframe, double timestamp, const std::vector<uint8_t>& accessUnit,
                       const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps)>;

// timestamp: seconds of MonotonicSeconds of the first frame; samples: frames x 2 floats,
// left and right interleaved, 48 kHz. Valid during the call only.
using SampleBlockHandler = std::function<void(double timestamp, uint32_t frames, const float* samples)>;

// Receiver of NV12 frames (width x height x 3 / 2 bytes, copied during the call).
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void SubmitFrame(const uint8_t* data, int32_t width, int32_t height, double timestamp) = 0;
};
