#include "base/clock.h"

double CounterToSeconds(int64_t counter, int64_t frequency) {
  const int64_t whole = counter / frequency;
  const int64_t rest = counter % frequency;
  return static_cast<double>(whole) + static_cast<double>(rest) / static_cast<double>(frequency);
}

double RawCounterToSeconds(int64_t counter) { return CounterToSeconds(counter, CounterFrequency()); }

double MonotonicSeconds() { return RawCounterToSeconds(ReadCounter()); }
