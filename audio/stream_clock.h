// Dates of the sound packets of a stream whose system gives no trustworthy capture time.
#pragma once

#include <cstdint>

// The server's latency of a monitor stream counts the sink's rendered-ahead buffer as if it
// were recording delay: an idle null sink claims some 650 ms while its sound reaches us within
// 15 ms, and the claim falls towards the truth over a second once something plays. So a packet
// is dated by what we know for sure: it is the oldest of what waits in our buffer, which came
// over the socket just now. Fragments arrive in bursts, so that date jitters by a few ms; the
// stream clock below smooths it.
//
// The dates of a steady stream follow one another frame for frame, pulled a little towards
// each measurement; a measurement that strays further (a stall, an overrun) is taken as is
// unless it would go back.
// No date is later than latest: a packet cannot have been played after it reached us.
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
    if (started_ && date <= last_) date = last_ + kOrderStepSeconds;
    started_ = true;
    last_ = date;
    lastFrames_ = frames;
    return date;
  }
  void SetRate(uint32_t rate) { rate_ = rate == 0 ? 48000.0 : rate; }

 private:
  static constexpr double kResyncSeconds = 0.02;
  static constexpr double kPull = 0.05;
  static constexpr double kOrderStepSeconds = 1e-6;
  bool started_ = false;
  double last_ = 0.0;
  uint32_t lastFrames_ = 0;
  double rate_ = 48000.0;
};
