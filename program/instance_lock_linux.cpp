#include "program/instance_lock_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "program/run_log.h"
#include "program/user_folders_linux.h"

namespace {

std::string LockPath(int number) {
  return RuntimeFolder() + (number == 1 ? "/quorven-link.lock" : "/quorven-link-" + std::to_string(number) + ".lock");
}

// -1: nowhere to lock; 0: held by another process; else the locked descriptor.
int TryLock(int number) {
  const int fd = open(LockPath(number).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  close(fd);
  return 0;
}

}  // namespace

InstanceLock TakeInstanceLock(bool allowSecond) {
  InstanceLock lock;
  const int first = TryLock(1);
  if (first != 0) {
    lock.number = 1;  // with nowhere to lock (-1), run rather than refuse
    lock.fd = first;
    return lock;
  }
  if (!allowSecond) return lock;
  for (int number = 2; number <= kMostInstances; ++number) {
    const int fd = TryLock(number);
    if (fd != 0) {
      lock.number = number;
      lock.fd = fd;
      return lock;
    }
  }
  lock.number = kMostInstances;  // all taken: share the last one's log rather than refuse
  return lock;
}

RunningInstance ReadRunningInstance() {
  RunningInstance running;
  std::FILE* in = std::fopen(LockPath(1).c_str(), "r");
  if (!in) return running;
  char line[4096];
  if (std::fgets(line, sizeof line, in)) running.pid = std::strtol(line, nullptr, 10);
  if (std::fgets(line, sizeof line, in)) running.port = static_cast<unsigned>(std::strtoul(line, nullptr, 10));
  if (std::fgets(line, sizeof line, in)) {
    running.logPath = line;
    if (!running.logPath.empty() && running.logPath.back() == '\n') running.logPath.pop_back();
  }
  std::fclose(in);
  return running;
}

void DescribeInstance(const InstanceLock& lock, unsigned port, const std::string& logPath) {
  if (lock.fd < 0) return;
  const std::string text =
      std::to_string(static_cast<long>(getpid())) + "\n" + std::to_string(port) + "\n" + logPath + "\n";
  if (ftruncate(lock.fd, 0) != 0) return;
  const ssize_t written = pwrite(lock.fd, text.data(), text.size(), 0);
  (void)written;  // a description that cannot be written only makes a second start say less
}
