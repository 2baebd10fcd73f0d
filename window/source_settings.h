// What the window has chosen as the picture's source. The main thread changes it; the link's
// Info is built from a copy taken under the lock (see InfoFields).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/display_info.h"

// Guarded by lock.
struct SourceSettings {
  std::mutex lock;
  int32_t displayId = 1;
  // The system's name of the display last chosen (by the user or the phone): a display that
  // leaves the list (a monitor asleep) and comes back is chosen again at its new position.
  // Empty while none was chosen, or the system names none.
  std::string displayName;
  bool testPattern = false;
  std::vector<DisplayInfo> displays;
};
