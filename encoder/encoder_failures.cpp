#include "encoder/encoder_failures.h"

#include <algorithm>

#include "base/log.h"

void EncoderFailures::Count(const WideString& identity, const WideString& label, double now) {
  Record& record = runFailures_[identity];
  if (now - record.last >= kForgetSeconds) record.count = 0;
  record.last = now;
  record.label = label;
  if (++record.count != kRunFailureLimit) return;
  skipped_.push_back(identity);
  Log("encoder: %s failed %d times while running, skipped for %.0f min", ToUtf8(label).c_str(), kRunFailureLimit,
      kForgetSeconds / 60);
  note_ = u"; " + label + u" kept failing and is skipped";
}

const std::vector<WideString>& EncoderFailures::Skipped(double now) {
  for (auto it = skipped_.begin(); it != skipped_.end();) {
    const Record& record = runFailures_[*it];
    if (now - record.last < kForgetSeconds) {
      ++it;
      continue;
    }
    Log("encoder: %s is tried again", ToUtf8(record.label).c_str());
    if (note_ == u"; " + record.label + u" kept failing and is skipped") note_.clear();
    runFailures_.erase(*it);
    it = skipped_.erase(it);
  }
  return skipped_;
}

bool StallWatch::Stalled(bool frameWaits, double now) {
  if (!frameWaits) {
    frameWaiting_ = false;
    return false;
  }
  if (!frameWaiting_) {
    frameWaiting_ = true;
    waitingSince_ = now;
  }
  return now - std::max(waitingSince_, lastEventTime_) >= kStallLimit;
}
