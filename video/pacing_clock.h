// The clock and the pause a capture thread paces itself with, injected so that tests of the
// screen capture and the test pattern run on a fake clock.
#pragma once

#include <cstdint>
#include <functional>

struct PacingClock {
  std::function<double()> now;  // seconds of MonotonicSeconds
  std::function<void(int32_t milliseconds)> sleep;
};

// MonotonicSeconds and a real sleep.
PacingClock SystemPacingClock();
