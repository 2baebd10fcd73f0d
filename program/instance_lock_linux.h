// One instance per user on Linux: an advisory lock on a file in the runtime folder (the cache
// folder when that is unset), held until the process ends. The holder writes into the file
// how to reach it, so that a second start can say so. With "--allow-second" an instance
// beside it takes the next free numbered lock, and with it a log of its own.
#pragma once

#include <cstdint>
#include <string>

struct InstanceLock {
  // 1: this is the one instance; 2, 3, ...: started beside it with "--allow-second";
  // 0: another instance holds the lock (and this one was not allowed beside it).
  int number = 0;
  int fd = -1;
};

InstanceLock TakeInstanceLock(bool allowSecond);

// What the holder of the first lock wrote about itself; pid 0 when it wrote nothing yet.
struct RunningInstance {
  long pid = 0;
  unsigned port = 0;
  std::string logPath;
};
RunningInstance ReadRunningInstance();

// Records this process, the port it listens on and its log in its lock file.
void DescribeInstance(const InstanceLock& lock, unsigned port, const std::string& logPath);
