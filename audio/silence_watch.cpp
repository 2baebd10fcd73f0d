#include "audio/silence_watch.h"

void SilenceWatch::Reset(double now) {
  lastSound_ = now;
  long_ = false;
}

bool SilenceWatch::Observe(double now, float peak) {
  const bool wasLong = long_;
  // A NaN peak is no sound: the comparison is false for it.
  if (peak > kSilencePeak) lastSound_ = now;
  long_ = now - lastSound_ > kLongSilenceSeconds;
  return long_ != wasLong;
}
