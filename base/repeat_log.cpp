#include "base/repeat_log.h"

#include <cstdarg>
#include <cstdio>

void RepeatLog::Write(double now, const char* format, ...) {
  char message[kLogMessageLimit + 1];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (written < 0) message[0] = '\0';

  if (!line_.empty() && line_ == message) {
    ++unwritten_;
    if (now - lastWritten_ >= interval_) {
      WriteCount();
      lastWritten_ = now;
    }
    return;
  }
  End();
  line_ = message;
  lastWritten_ = now;
  Log("%s", message);
}

void RepeatLog::End() {
  if (unwritten_ > 0) WriteCount();
  line_.clear();
}

void RepeatLog::WriteCount() {
  Log("%s (%lld more times)", line_.c_str(), static_cast<long long>(unwritten_));
  unwritten_ = 0;
}
