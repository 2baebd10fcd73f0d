#include "window/link_notice.h"

#include <cmath>
#include <cstdio>

std::string MegabitText(uint32_t bitsPerSecond) {
  const long tenths = std::lround(bitsPerSecond / 1e5);
  char text[32];
  if (tenths % 10 == 0) {
    std::snprintf(text, sizeof text, "%ld", tenths / 10);
  } else {
    std::snprintf(text, sizeof text, "%ld.%ld", tenths / 10, tenths % 10);
  }
  return text;
}

std::string LinkNotice(LinkVerdict verdict, uint32_t pictureBitsPerSecond) {
  switch (verdict) {
    case LinkVerdict::kCarriesAll:
      return std::string();
    case LinkVerdict::kLimitsPicture:
      return "Slow Wi-Fi: the picture is sent at " + MegabitText(pictureBitsPerSecond) + " Mbit/s";
    case LinkVerdict::kCannotCarrySound:
      // 48 kHz stereo float with its headers is about 3.1 Mbit/s of the stream, 3.5 on the air.
      return "Wi-Fi too slow even for the sound (about 3.5 Mbit/s)";
  }
  return std::string();
}
