#include "window/link_notice.h"

#include <cstdio>

// Rounded as the stats line's %.1f rounds it, so that both say the same.
std::string MegabitText(uint32_t bitsPerSecond) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bitsPerSecond / 1e6);
  std::string out(text);
  if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
  return out;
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
