#include "base/clock.h"

#include <time.h>

namespace {
constexpr int64_t kNanosPerSecond = 1000000000;
}

int64_t ReadCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

int64_t CounterFrequency() { return kNanosPerSecond; }
