// The two status values of the video source that the window paints and the stats line logs:
// which source is active and what, if anything, keeps the screen from being captured. Written
// by the capture or pattern thread, read by the main thread; each access holds the lock just
// for the copy.
#pragma once

#include <mutex>
#include <string>

#include "base/text.h"

constexpr const char* kNoScreenText = "No screen found";
constexpr const char* kCaptureBlockedText =
    "Screen capture is blocked right now (a secure screen such as a password prompt?)";

class SourceStatus {
 public:
  void SetSourceName(const WideString& name) {
    std::lock_guard<std::mutex> guard(lock_);
    sourceName_ = name;
  }
  void SetProblemText(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    problemText_ = text;
  }
  WideString SourceName() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sourceName_;
  }
  std::string ProblemText() const {
    std::lock_guard<std::mutex> guard(lock_);
    return problemText_;
  }

 private:
  mutable std::mutex lock_;
  std::string problemText_;
  WideString sourceName_ = u"-";
};
