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

LocalTimeOfDay ReadLocalTimeOfDay();

enum class ThreadPriority { Normal, AboveNormal, TimeCritical };
void SetCurrentThreadPriority(ThreadPriority priority);
