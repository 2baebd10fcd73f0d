// One entry of the display list.
#pragma once

#include <cstdint>
#include <string>

struct DisplayInfo {
  int32_t id = 0;     // 1-based position in the sorted list; the primary display is 1
  std::string name;   // "Main display" for id 1, "Display N" otherwise (ASCII, UTF-8)
  int32_t width = 0;  // as shown (rotated screens report the rotated size)
  int32_t height = 0;
  int32_t left = 0;  // desktop position of the top-left corner; may be negative
  int32_t top = 0;
  // The system's own name of the output ("\\.\DISPLAY2" on Windows, the RandR monitor's name
  // on X11), which stays while the list's positions move; empty where the system gives none.
  std::string deviceName = {};
};
