#include "tools/receiver/take_simulator.h"

#include <cmath>

std::string TakeSimulator::StatusJson(bool recording, int seconds) {
  return std::string("{\"cmd\":\"status\",\"recording\":") + (recording ? "true" : "false") +
         ",\"seconds\":" + std::to_string(seconds) + "}";
}

int TakeSimulator::Seconds(double now) const {
  const double elapsed = now - startedAt_;
  return elapsed > 0 ? static_cast<int>(std::floor(elapsed)) : 0;
}

std::string TakeSimulator::Toggle(double now) {
  if (!recording_) {
    recording_ = true;
    startedAt_ = now;
    return StatusJson(true, 0);
  }
  recording_ = false;
  return StatusJson(false, Seconds(now));
}

std::optional<std::string> TakeSimulator::Tick(double now) const {
  if (!recording_) return std::nullopt;
  return StatusJson(true, Seconds(now));
}
