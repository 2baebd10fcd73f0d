// A phone behind a slow link, for tests and benchmarks: the receiver takes bytes from its
// socket only as a token bucket allows, at a rate that follows a schedule. With a small
// receive buffer, TCP's flow control then holds the PC back as a bottleneck would.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class RateSchedule {
 public:
  struct Phase {
    double bitsPerSecond;
    double seconds;  // the last phase lasts until the end
  };

  // "MBIT:SECONDS,MBIT:SECONDS,...,MBIT" (the last one's seconds may be left out); false
  // when the text is none of that.
  bool Parse(const std::string& text);
  bool Empty() const { return phases_.empty(); }

  // The schedule's clock starts here (seconds of MonotonicSeconds).
  void Start(double now);
  // Waits until the bucket holds a read's worth; how many of wanted may be read now.
  size_t Allow(size_t wanted);
  // bytes were read.
  void Spend(size_t bytes);
  // The rate at now, in bits per second.
  double RateAt(double now) const;

 private:
  void Refill(double now);

  std::vector<Phase> phases_;
  double start_ = 0;
  double last_ = 0;
  double tokens_ = 0;  // bytes
};
