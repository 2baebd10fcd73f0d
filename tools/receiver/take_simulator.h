// The phone's take, simulated: toggleRecord starts or stops it, and the phone reports
// {"cmd":"status","recording":...,"seconds":N} every second while it runs and once on stop.
#pragma once

#include <optional>
#include <string>

class TakeSimulator {
 public:
  // The status to send at once.
  std::string Toggle(double now);
  // Called every second: the status while a take runs.
  std::optional<std::string> Tick(double now) const;
  bool recording() const { return recording_; }

  static std::string StatusJson(bool recording, int seconds);

 private:
  int Seconds(double now) const;

  bool recording_ = false;
  double startedAt_ = 0.0;
};
