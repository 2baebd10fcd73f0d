#include <time.h>

#include "base/clock.h"
#include "video/pacing_clock.h"

PacingClock SystemPacingClock() {
  return {MonotonicSeconds, [](int32_t ms) {
            timespec pause = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
            // An interrupted pause is simply a shorter pass.
            nanosleep(&pause, nullptr);
          }};
}
