// The process-wide log: one text file, and with "--console" also standard output. Callable
// from any thread at any time; never fails visibly. External text goes in only as an
// argument, never as the format.
#pragma once

#include <cstdio>
#include <string>

#include "base/os_services.h"
#include "base/text.h"

#if defined(__GNUC__) || defined(__clang__)
#define QV_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QV_PRINTF_FORMAT(fmt, args)
#endif

// Closes the open log file, if any, then opens path ("w"); no file afterwards on failure.
void LogOpen(const WideString& path);

void Log(const char* format, ...) QV_PRINTF_FORMAT(1, 2);

// Where "--console" echoes the messages: standard output until this is called. The log keeps
// the stream until the process ends.
void LogEchoTo(std::FILE* stream);

// The longest message, in bytes; longer ones are cut.
constexpr size_t kLogMessageLimit = 1023;

// "hh:mm:ss.mmm message\n", the line as it stands in the file.
std::string FormatLogLine(const LocalTimeOfDay& time, const char* message);
