// The process-wide clock. Every timestamp on the link is in this clock; its zero is the
// counter's zero (the performance counter on Windows, CLOCK_MONOTONIC on Linux), not the
// start of the process.
#pragma once

#include <cstdint>

// Whole seconds (counter / frequency, integer division) plus remainder / frequency. Splitting
// keeps full precision where counter / frequency as one double would lose the low bits.
double CounterToSeconds(int64_t counter, int64_t frequency);

// A raw counter value of this system's counter (a duplication present time, say) in seconds.
double RawCounterToSeconds(int64_t counter);

double MonotonicSeconds();

// The system's counter and its frequency (read once).
int64_t ReadCounter();
int64_t CounterFrequency();
