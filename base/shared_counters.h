// Counters and peaks that the pipeline's threads raise and the main window reads. Each group
// has its own lock or is atomic; no two of these locks are ever held together.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// Peaks raised by the audio packetizer (sound or pattern thread), decayed and reset by the
// window's meter tick. Guarded by lock.
struct LevelMeters {
  std::mutex lock;
  float peakLeft = 0.0f;
  float peakRight = 0.0f;
  float shownLeft = 0.0f;
  float shownRight = 0.0f;
};

// Counted by the packetizers, never reset, read by the stats line.
struct LinkStats {
  std::atomic<int64_t> sent{0};          // video frames queued
  std::atomic<int64_t> skipped{0};       // video frames refused while a phone was connected
  std::atomic<int64_t> audioPackets{0};  // audio blocks queued
};
