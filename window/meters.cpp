#include "window/meters.h"

#include <algorithm>

void DecayMeters(LevelMeters& meters) {
  std::lock_guard<std::mutex> guard(meters.lock);
  meters.shownLeft = std::max(meters.shownLeft * kMeterDecay, meters.peakLeft);
  meters.shownRight = std::max(meters.shownRight * kMeterDecay, meters.peakRight);
  meters.peakLeft = 0.0f;
  meters.peakRight = 0.0f;
}
