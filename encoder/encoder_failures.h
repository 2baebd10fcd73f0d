// The encoder thread's rules for encoders that fail while they run: which failed how often
// and which are left out of the searches for a while because of it, and when an
// asynchronous encoder that has gone silent counts as failed.
#pragma once

#include <map>
#include <vector>

#include "base/text.h"

// Failures while running, per encoder. An encoder that fails so again and again (one that
// enumerates but cannot run here, or whose sessions another program holds) would otherwise be
// found and taken again by every search. What made it fail may pass (the other program
// closes, a driver recovers from a GPU reset): failures are forgotten after a quiet while,
// and a skipped encoder is tried again then.
class EncoderFailures {
 public:
  // Failures while running after which an encoder is left out of the searches.
  static constexpr int kRunFailureLimit = 3;
  // Failures older than this are forgotten, and a skipped encoder is tried again this long
  // after its last failure.
  static constexpr double kForgetSeconds = 600.0;

  // Counts one failure at now (seconds, the thread's clock) of the encoder of this identity;
  // label names it in the log and the status. At the limit it joins Skipped().
  void Count(const WideString& identity, const WideString& label, double now);
  // The identities a search at now leaves out.
  const std::vector<WideString>& Skipped(double now);
  // Empty, or "; <label> kept failing and is skipped" for the status text.
  const WideString& Note() const { return note_; }

 private:
  struct Record {
    int count = 0;
    double last = 0;
    WideString label;
  };
  std::map<WideString, Record> runFailures_;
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
