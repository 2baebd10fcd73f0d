// Small process-level services that differ by system.
#pragma once

#include <cstdio>
#include <string>

#include "base/text.h"

struct LocalTimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Opens path for writing in text mode ("w": created or truncated); null on failure, with
// errno set.
std::FILE* OpenTextFileForWriting(const WideString& path);
// Renames the closed file from to the name to, replacing a file of that name; false on failure.
bool MoveFileOver(const WideString& from, const WideString& to);

// Text for the user at the terminal the program was started from: standard output or
// standard error where they lead somewhere (a terminal, a file, a pipe). A Windows program
// with a window gets neither from a console that starts it: there the text goes to the
// console of the program that started this one, when it has one. Without any, nothing.
enum class TerminalStream { kOutput, kErrors };
void WriteToTerminal(TerminalStream stream, const std::string& text);

LocalTimeOfDay ReadLocalTimeOfDay();

enum class ThreadPriority { Normal, AboveNormal, TimeCritical };
void SetCurrentThreadPriority(ThreadPriority priority);

// Ends the process at once with exitCode: no static destructors, no exit handlers, no
// further DLL or library clean-up. For a process in which a thread may still be running
// inside objects that a normal exit would destroy; what it holds (files, sockets, locks)
// the system releases. Stdio streams are flushed first.
[[noreturn]] void EndProcessNow(int exitCode);
