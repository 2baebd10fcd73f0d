// The encoder thread's rules for encoders that fail while they run: which failed how often
// and which are left out of the searches for the rest of the run because of it, and when an
// asynchronous encoder that has gone silent counts as failed.
#pragma once

#include <map>
#include <vector>

#include "base/text.h"

// Failures while running, per encoder, for the whole run. An encoder that fails so again and
// again (one that enumerates but cannot run here, or whose sessions another program holds)
// would otherwise be found and taken again by every search.
class EncoderFailures {
 public:
  // Failures while running after which an encoder is left out of the searches for the run.
  static constexpr int kRunFailureLimit = 3;

  // Counts one failure of the encoder of this identity; label names it in the log and the
  // status. At the limit it joins Skipped().
  void Count(const WideString& identity, const WideString& label);
  // The identities every later search leaves out.
  const std::vector<WideString>& Skipped() const { return skipped_; }
  // Empty, or "; <label> kept failing and is skipped" for the status text.
  const WideString& Note() const { return note_; }

 private:
  std::map<WideString, int> runFailures_;
  std::vector<WideString> skipped_;
  WideString note_;
};

// An asynchronous encoder that neither asks for input nor says anything else while frames
// wait has stopped working; left alone, the picture would freeze without a word in the log.
class StallWatch {
 public:
  // An encoder that says nothing for this long while frames wait has stopped.
  static constexpr double kStallLimit = 2.0;  // seconds

  // The encoder opened or said something at now.
  void Heard(double now) { lastEventTime_ = now; }
  // A frame left the mailbox: nothing waits any more.
  void FrameTaken() { frameWaiting_ = false; }
  // After an encoder opened at now.
  void Opened(double now) {
    lastEventTime_ = now;
    frameWaiting_ = false;
  }
  // frameWaits: a frame waits in the mailbox for an input request. True once one has waited,
  // and the encoder has been silent, for kStallLimit.
  bool Stalled(bool frameWaits, double now);

 private:
  double lastEventTime_ = 0;
  bool frameWaiting_ = false;
  double waitingSince_ = 0;
};
