// Small process-level services that differ by system.
#pragma once

#include <cstdio>

#include "base/text.h"

struct LocalTimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Opens path for writing in text mode ("w": created or truncated); null on failure.
std::FILE* OpenTextFileForWriting(const WideString& path);
// Renames the closed file from to the name to, replacing a file of that name; false on failure.
bool MoveFileOver(const WideString& from, const WideString& to);

LocalTimeOfDay ReadLocalTimeOfDay();

enum class ThreadPriority { Normal, AboveNormal, TimeCritical };
void SetCurrentThreadPriority(ThreadPriority priority);

// Ends the process at once with exitCode: no static destructors, no exit handlers, no
// further DLL or library clean-up. For a process in which a thread may still be running
// inside objects that a normal exit would destroy; what it holds (files, sockets, locks)
// the system releases. Stdio streams are flushed first.
[[noreturn]] void EndProcessNow(int exitCode);
