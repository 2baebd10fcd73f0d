#include "encoder/encoder_failures.h"

#include <algorithm>

#include "base/log.h"

void EncoderFailures::Count(const WideString& identity, const WideString& label) {
  if (++runFailures_[identity] != kRunFailureLimit) return;
  skipped_.push_back(identity);
  Log("encoder: %s failed %d times while running, skipped from now on", ToUtf8(label).c_str(), kRunFailureLimit);
  note_ = u"; " + label + u" kept failing and is skipped";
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
