#include "tools/receiver/rate_schedule.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/clock.h"

namespace {

// The bucket's depth: the larger of this and kDepthSeconds of the rate.
constexpr double kMinimumDepthBytes = 16 * 1024;
constexpr double kDepthSeconds = 0.005;
// A read waits for this much room (or what it wants, when less), not for every byte.
constexpr double kReadChunk = 4096;

bool ReadPositive(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && value > 0;
}

}  // namespace

bool RateSchedule::Parse(const std::string& text) {
  phases_.clear();
  size_t at = 0;
  while (at <= text.size()) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const size_t colon = item.find(':');
    Phase phase{0, 0};
    double mbit = 0;
    if (!ReadPositive(item.substr(0, colon), mbit)) break;
    phase.bitsPerSecond = mbit * 1e6;
    const bool last = comma == text.size();
    if (colon != std::string::npos) {
      if (!ReadPositive(item.substr(colon + 1), phase.seconds)) break;
    } else if (!last) {
      break;
    }
    phases_.push_back(phase);
    if (last) return true;
    at = comma + 1;
  }
  phases_.clear();
  return false;
}

void RateSchedule::Start(double now) {
  start_ = now;
  last_ = now;
  tokens_ = 0;
}

double RateSchedule::RateAt(double now) const {
  double elapsed = now - start_;
  for (const Phase& phase : phases_) {
    if (phase.seconds <= 0 || elapsed < phase.seconds) return phase.bitsPerSecond;
    elapsed -= phase.seconds;
  }
  return phases_.empty() ? 0 : phases_.back().bitsPerSecond;
}

void RateSchedule::Refill(double now) {
  const double bytesPerSecond = RateAt(now) / 8;
  const double depth = std::max(kMinimumDepthBytes, kDepthSeconds * bytesPerSecond);
  tokens_ = std::min(depth, tokens_ + (now - last_) * bytesPerSecond);
  last_ = now;
}

size_t RateSchedule::Allow(size_t wanted) {
  for (;;) {
    Refill(MonotonicSeconds());
    const double need = std::min(kReadChunk, static_cast<double>(wanted));
    if (tokens_ >= need) return std::min(wanted, static_cast<size_t>(tokens_));
    const double wait = (need - tokens_) / (RateAt(last_) / 8);
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(wait, 0.0005)));
  }
}

void RateSchedule::Spend(size_t bytes) { tokens_ -= static_cast<double>(bytes); }
