#include "base/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "base/options.h"

namespace {

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

std::FILE* logFile = nullptr;     // guarded by LogLock()
std::FILE* echoStream = nullptr;  // guarded by LogLock(); null: standard output

}  // namespace

std::string FormatLogLine(const LocalTimeOfDay& time, const char* message) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d.%03d ", time.hour, time.minute, time.second, time.millisecond);
  std::string line = prefix;
  line += message;
  line += '\n';
  return line;
}

void LogOpen(const WideString& path) {
  std::lock_guard<std::mutex> guard(LogLock());
  if (logFile) {
    std::fclose(logFile);
    logFile = nullptr;
  }
  logFile = OpenTextFileForWriting(path);
}

void LogEchoTo(std::FILE* stream) {
  std::lock_guard<std::mutex> guard(LogLock());
  echoStream = stream;
}

void Log(const char* format, ...) {
  char message[kLogMessageLimit + 1];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (written < 0) message[0] = '\0';

  // Time and the option lookup come before the lock, so the lock covers the writes alone.
  const LocalTimeOfDay now = ReadLocalTimeOfDay();
  const bool echo = HasOption(u"--console");
  const std::string line = FormatLogLine(now, message);

  std::lock_guard<std::mutex> guard(LogLock());
  if (logFile) {
    std::fputs(line.c_str(), logFile);
    std::fflush(logFile);
  }
  if (echo) {
    std::FILE* out = echoStream ? echoStream : stdout;
    std::fputs(message, out);
    std::fputc('\n', out);
    std::fflush(out);
  }
}
