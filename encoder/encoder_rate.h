// The rate the encoder is asked to keep, and the buffer that goes with it: the one place
// where the picture's bit rate meets the size a single frame may take.
#pragma once

#include <cstdint>

struct EncoderRate {
  // The mean; an encoder that runs at constant quality (libx264 here) takes it as its cap.
  uint32_t bitsPerSecond = 0;
  // How far the encoder may spend ahead of the mean (the VBV, CBR's leaky bucket): it bounds
  // one frame, and so how long one keyframe holds the link.
  uint32_t bufferBits = 0;
};

inline bool operator==(const EncoderRate& a, const EncoderRate& b) {
  return a.bitsPerSecond == b.bitsPerSecond && a.bufferBits == b.bufferBits;
}
inline bool operator!=(const EncoderRate& a, const EncoderRate& b) { return !(a == b); }

// The rate for a target while the stream runs.
EncoderRate SteadyRate(uint32_t bitsPerSecond);
// The rate for the first frame after a phone connects: the target with a short buffer, which
// also empties what an idle encoder had saved up, so that the connection's keyframe and the
// repeats after it do not flood the link before its measurement has begun.
EncoderRate StartingRate(uint32_t bitsPerSecond);
