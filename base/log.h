// The process-wide log: one text file, and with "--console" also standard output. Callable
// from any thread at any time; never fails visibly. External text goes in only as an
// argument, never as the format.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "base/os_services.h"
#include "base/text.h"

#if defined(__GNUC__) || defined(__clang__)
#define QV_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QV_PRINTF_FORMAT(fmt, args)
#endif

// A program left running for days must not fill the disk: once the file holds about this many
// bytes it becomes the old file (OldLogPath, replacing an older one) and a new file starts.
constexpr size_t kLogFileCap = size_t{8} << 20;

// Closes the open log file, if any, then opens path ("w"); no file afterwards on failure,
// which returns false with the system's reason in whyNot (when given). capBytes is the cap
// for this file (tests take a small one).
bool LogOpen(const WideString& path, size_t capBytes = kLogFileCap, std::string* whyNot = nullptr);

// "link.log" -> "link.old.log"; a name without ".log" gets ".old" appended.
WideString OldLogPath(const WideString& path);

void Log(const char* format, ...) QV_PRINTF_FORMAT(1, 2);

// A line the user must see even when the program runs without "--console" (a value it
// ignored, a port it could not have, where its log is): logged, and written to the terminal
// the program was started from (WriteToTerminal). With "--console" the log's own echo shows
// it there already.
void Notice(const char* format, ...) QV_PRINTF_FORMAT(1, 2);

// Where "--console" echoes the messages: standard output until this is called. The log keeps
// the stream until the process ends.
void LogEchoTo(std::FILE* stream);

// The longest message, in bytes; longer ones are cut.
constexpr size_t kLogMessageLimit = 1023;

// "hh:mm:ss.mmm message\n", the line as it stands in the file.
std::string FormatLogLine(const LocalTimeOfDay& time, const char* message);
