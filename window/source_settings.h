// What the window has chosen as the picture's source. The main thread changes it; the link's
// Info is built from a copy taken under the lock (see InfoFields).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "base/display_info.h"

// Guarded by lock.
struct SourceSettings {
  std::mutex lock;
  int32_t displayId = 1;
  bool testPattern = false;
  std::vector<DisplayInfo> displays;
};
