// Turns blocks of sound into AudioBlock packets and raises the level meters. Runs on the
// sound thread or the pattern thread (both during a source switch).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/shared_counters.h"
#include "link/packet_queue.h"

struct StereoPeaks {
  float left = 0.0f;
  float right = 0.0f;
};

// The largest absolute value per channel (even positions left, odd right). Absolute values
// come from clearing the sign bit; NaN never compares greater, so it never counts.
StereoPeaks ComputePeaks(const float* samples, uint32_t frameCount);

std::vector<uint8_t> BuildAudioBlockPacket(double timestamp, uint32_t frameCount, const float* samples);

class AudioPacketizer {
 public:
  AudioPacketizer(PacketQueue& link, LevelMeters& meters, const std::atomic<bool>& sendSound, LinkStats& stats)
      : link_(link), meters_(meters), sendSound_(sendSound), stats_(stats) {}

  // samples: 2 x frameCount interleaved floats. The meters move even while SendSound is off.
  void OnSampleBlock(double timestamp, uint32_t frameCount, const float* samples);

 private:
  PacketQueue& link_;
  LevelMeters& meters_;
  const std::atomic<bool>& sendSound_;
  LinkStats& stats_;
};
