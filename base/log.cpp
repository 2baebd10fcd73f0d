#include "base/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/options.h"

namespace {

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

// Guarded by LogLock().
std::FILE* logFile = nullptr;
std::FILE* echoStream = nullptr;  // null: standard output
WideString logPath;
size_t logCap = kLogFileCap;
size_t logWritten = 0;  // bytes of the lines in the open file, line ends counted once

// Under LogLock(), after a line took the file past its cap.
void StartNewFile() {
  std::fclose(logFile);
  logFile = nullptr;
  logWritten = 0;
  // A file that cannot be moved is started afresh all the same: the cap holds either way.
  MoveFileOver(logPath, OldLogPath(logPath));
  logFile = OpenTextFileForWriting(logPath);
}

}  // namespace

std::string FormatLogLine(const LocalTimeOfDay& time, const char* message) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d.%03d ", time.hour, time.minute, time.second, time.millisecond);
  std::string line = prefix;
  line += message;
  line += '\n';
  return line;
}

WideString OldLogPath(const WideString& path) {
  const WideString suffix = u".log";
  if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return path.substr(0, path.size() - suffix.size()) + u".old.log";
  }
  return path + u".old";
}

bool LogOpen(const WideString& path, size_t capBytes, std::string* whyNot) {
  std::lock_guard<std::mutex> guard(LogLock());
  if (logFile) {
    std::fclose(logFile);
    logFile = nullptr;
  }
  logPath = path;
  logCap = capBytes;
  logWritten = 0;
  errno = 0;
  logFile = OpenTextFileForWriting(path);
  if (!logFile && whyNot) *whyNot = errno != 0 ? std::strerror(errno) : "it cannot be opened";
  return logFile != nullptr;
}

void LogEchoTo(std::FILE* stream) {
  std::lock_guard<std::mutex> guard(LogLock());
  echoStream = stream;
}

namespace {

// printf into message, cut at kLogMessageLimit bytes; empty when the format fails. Marked as
// printf-like so that the compiler checks the callers' formats instead of refusing this one.
void FormatMessageText(char (&message)[kLogMessageLimit + 1], const char* format, va_list args)
    QV_PRINTF_FORMAT(2, 0);
void FormatMessageText(char (&message)[kLogMessageLimit + 1], const char* format, va_list args) {
  if (std::vsnprintf(message, sizeof message, format, args) < 0) message[0] = '\0';
}

// The message into the file, and with "--console" to the echo; true when it was echoed.
bool WriteMessage(const char* message) {
  // Time and the option lookup come before the lock, so the lock covers the writes alone.
  const LocalTimeOfDay now = ReadLocalTimeOfDay();
  const bool echo = HasOption(u"--console");
  const std::string line = FormatLogLine(now, message);

  std::lock_guard<std::mutex> guard(LogLock());
  if (logFile) {
    std::fputs(line.c_str(), logFile);
    std::fflush(logFile);
    logWritten += line.size();
    if (logWritten >= logCap) StartNewFile();
  }
  if (echo) {
    std::FILE* out = echoStream ? echoStream : stdout;
    std::fputs(message, out);
    std::fputc('\n', out);
    std::fflush(out);
  }
  return echo;
}

}  // namespace

void Log(const char* format, ...) {
  char message[kLogMessageLimit + 1];
  va_list args;
  va_start(args, format);
  FormatMessageText(message, format, args);
  va_end(args);
  WriteMessage(message);
}

void Notice(const char* format, ...) {
  char message[kLogMessageLimit + 1];
  va_list args;
  va_start(args, format);
  FormatMessageText(message, format, args);
  va_end(args);
  if (!WriteMessage(message)) WriteToTerminal(TerminalStream::kErrors, std::string(message) + "\n");
}
