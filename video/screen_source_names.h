// What each system calls its two capture paths, for the stats line's source= field and for
// the log line of the switch to the plain path.
#pragma once

struct ScreenSourceNames {
  const char16_t* duplication;  // the stream of new images with a CPU-readable copy
  const char16_t* blit;         // the plain copy of the display's rectangle, every slot
  const char* blitLog;          // the plain path's name in "screen: using %s capture"
  const char* acquireCall;      // the call whose failure ends a duplication, in its log line
};

ScreenSourceNames SystemScreenSourceNames();
