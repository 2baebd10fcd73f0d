#include <windows.h>

#include "base/clock.h"
#include "video/sync_pattern.h"

// Sleep is as fine as the timer resolution the program raises at start-up (1 ms), which
// keeps 2 ms passes on time.
PatternClock SystemPatternClock() {
  return {MonotonicSeconds, [](int32_t ms) { Sleep(static_cast<DWORD>(ms)); }};
}
