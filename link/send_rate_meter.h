// The rate at which the phone's connection takes bytes while packets wait for it: the
// writer reports each piece it hands over with the time since its last one (its wait for
// room included), and only while something waits, for then the network is the limit. The
// figure covers the last half second of such time, so a change of the link shows in full
// half a second later, while one slow piece does not swing it.
#pragma once

#include <cstddef>

class SendRateMeter {
 public:
  // bytes were taken over seconds of waiting and sending (bytes may be 0: a wait that
  // timed out).
  void Add(size_t bytes, double seconds);
  // Enough time has been measured for the figure to mean something.
  bool Known() const;
  double BitsPerSecond() const;

 private:
  // The window in slices of equal time, the oldest overwritten first.
  static constexpr int kSlices = 10;
  struct Slice {
    double bytes = 0.0;
    double seconds = 0.0;
  };
  Slice slices_[kSlices];
  int current_ = 0;
  double measuredSeconds_ = 0.0;
};
