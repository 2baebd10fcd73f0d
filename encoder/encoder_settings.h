// The stream every encoder is asked for, whichever system's encoder it is: the phone's
// decoder and the link's pacing are tuned to these, so both adapters and the encoder thread
// read them from here.
#pragma once

#include <cstdint>

namespace encoder_settings {

constexpr uint32_t kFrameRate = 30;  // frames per second (a rate of kFrameRate / 1)
// Bits per second: the picture's rate on a link that carries it, and the most it is ever given
// (the link's measurement lowers it, encoder/rate_controller.h).
constexpr uint32_t kCeilingBitRate = 10000000;
constexpr uint32_t kGopSize = 30;     // frames from one keyframe to the next
constexpr uint32_t kBFrameCount = 0;  // no reordering: output comes in input order

// Sample times and durations count 100-ns units.
constexpr double kTicksPerSecond = 1e7;
// One frame at kFrameRate, truncated as the encoders expect it.
constexpr int64_t kFrameDuration = static_cast<int64_t>(kTicksPerSecond) / kFrameRate;

}  // namespace encoder_settings
