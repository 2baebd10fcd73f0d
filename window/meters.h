// The level meters' tick: what the meters show falls by a fifth every 50 ms unless a newer
// peak is higher.
#pragma once

#include "base/shared_counters.h"

constexpr float kMeterDecay = 0.8f;

// Under the meter lock: shown = max(shown x 0.8, peak), in single precision; peaks reset.
void DecayMeters(LevelMeters& meters);
