// Dates of the sound packets of a stream whose system gives no trustworthy capture time.
#pragma once

#include <cstdint>

#include "audio/sound_device.h"

// The server's latency of a monitor stream counts the sink's rendered-ahead buffer as if it
// were recording delay: an idle null sink claims some 650 ms while its sound reaches us within
// 15 ms. What we know for sure is when a packet reached us: a monitor gets each block the sink
// renders in one piece, about when its first frame plays, so the packet's arrival (the time of
// reading less what came in after it) is its date. Reads follow our poll, so arrivals come a
// few ms late and jitter; the stream clock below smooths them.
//
// The dates of a steady stream follow one another frame for frame, pulled a little towards
// each measurement; a measurement that strays further (a stall, an overrun) is taken as is
// unless it would go back.
// No date is later than latest (the arrival): a packet cannot have been played after it
// reached us, so the dates keep to the earliest arrivals and the poll's lateness drops out.
class StreamClock {
 public:
  void Reset() { started_ = false; }
  double Date(double measured, double latest, uint32_t frames) {
    double date = measured;
    if (started_) {
      const double predicted = last_ + static_cast<double>(lastFrames_) / rate_;
      const double error = measured - predicted;
      if (error > -kResyncSeconds && error < kResyncSeconds) date = predicted + error * kPull;
    }
    if (date > latest) date = latest;
    // The phone lays blocks out by their dates, which must never go back: a measurement that
    // strays back beyond the resync bound, or a ceiling below the last date (both seen on a
    // loaded machine), keeps the order and leaves the pull to bring the dates back.
    if (started_ && date <= last_) date = last_ + kDateOrderStepSeconds;
    started_ = true;
    last_ = date;
    lastFrames_ = frames;
    return date;
  }
  void SetRate(uint32_t rate) { rate_ = rate == 0 ? 48000.0 : rate; }

 private:
  static constexpr double kResyncSeconds = 0.02;
  // Each measurement can only be late (our poll), never early, so the dates keep to the lower
  // edge of the measurements: a slow pull, which still follows a sink clock that drifts from
  // ours within half a second, and the ceiling, which takes any earlier arrival at once. A
  // pull of 0.05 sat 5 ms after the arrivals on two loaded cores.
  static constexpr double kPull = 0.02;
  bool started_ = false;
  double last_ = 0.0;
  uint32_t lastFrames_ = 0;
  double rate_ = 48000.0;
};
