#include <windows.h>

#include "base/clock.h"
#include "video/pacing_clock.h"

// Sleep is as fine as the timer resolution the program raises at start-up (1 ms), which
// keeps 2 ms passes on time.
PacingClock SystemPacingClock() {
  return {MonotonicSeconds, [](int32_t ms) { Sleep(static_cast<DWORD>(ms)); }};
}
