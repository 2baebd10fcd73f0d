// Process-level shims for Linux: the command line, the log file stream and local time.
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/options.h"
#include "base/os_services.h"

// Only reached when main did not hand argv over first: /proc holds the same elements.
std::vector<WideString> PlatformCommandLine() {
  std::vector<WideString> elements;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    elements.push_back(ToWide(std::string_view(all).substr(start, end - start)));
    start = end + 1;
  }
  return elements;
}

std::FILE* OpenTextFileForWriting(const WideString& path) { return std::fopen(ToUtf8(path).c_str(), "w"); }

bool MoveFileOver(const WideString& from, const WideString& to) {
  return std::rename(ToUtf8(from).c_str(), ToUtf8(to).c_str()) == 0;
}

void WriteToTerminal(TerminalStream stream, const std::string& text) {
  std::FILE* out = stream == TerminalStream::kOutput ? stdout : stderr;
  std::fputs(text.c_str(), out);
  std::fflush(out);
}

LocalTimeOfDay ReadLocalTimeOfDay() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  const time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &local);
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000)};
}

// Raising a priority needs privileges that a desktop user lacks; the threads run at the
// default priority on Linux.
void SetCurrentThreadPriority(ThreadPriority) {}

void EndProcessNow(int exitCode) {
  std::fflush(nullptr);
  _exit(exitCode);
}
