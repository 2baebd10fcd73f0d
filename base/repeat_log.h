// The log line of a retry that keeps failing the same way, as a locked screen makes duplication
// fail four times a second all night: the first line is written, the repeats are counted, and
// the count is written now and then while they go on and once more when the failure changes or
// ends. One instance per retrying caller, used on the caller's thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/log.h"

// How often a failure that goes on is written again, with its count.
constexpr double kRepeatLogInterval = 300.0;

class RepeatLog {
 public:
  explicit RepeatLog(double intervalSeconds = kRepeatLogInterval) : interval_(intervalSeconds) {}
  ~RepeatLog() { End(); }
  RepeatLog(const RepeatLog&) = delete;
  RepeatLog& operator=(const RepeatLog&) = delete;

  // A failure at now (seconds on a steady clock), described by the formatted line.
  void Write(double now, const char* format, ...) QV_PRINTF_FORMAT(3, 4);
  // The failure is over: repeats not yet written are, as a count.
  void End();

 private:
  void WriteCount();

  const double interval_;
  std::string line_;  // the failure going on; empty when none
  int64_t unwritten_ = 0;
  double lastWritten_ = 0.0;
};
