// A worker thread whose stop is bounded: Join waits at most a given time and, when the
// thread has not ended by then, lets it go. A thread let go still uses its owner, so the
// owner (in static storage) must not be destroyed while it runs: the process counts such
// threads, and EndProcessIfWorkersOverran ends the process before the static destructors
// would run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread();

  // Starts body on a new thread; false when one is still held (join it first).
  bool Start(std::function<void()> body);
  // Waits at most limit for the thread to end; true when it did. Either way the handle is
  // given up, so a new thread may be started.
  bool Join(std::chrono::milliseconds limit);
  bool Exists() const { return thread_.joinable(); }
  // The body has returned (what is left of the thread is its own exit), so a Join now
  // ends at once; false when no thread is held.
  bool Finished() const;

 private:
  struct Done {
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    bool abandoned = false;  // counted in WorkerThreadsOverrunning until it finishes
  };
  std::shared_ptr<Done> done_;
  std::thread thread_;
};

// Threads that a Join let go and that have not ended yet.
int WorkerThreadsOverrunning();

// For the end of main, after the workers were stopped: when a thread is still overrunning
// its join, logs it and ends the process here with exitCode (EndProcessNow), so that the
// objects it uses are never destroyed under it. Otherwise returns, and main returns as usual.
// Skipping the static destructors loses nothing: they free memory and join threads, the log
// is flushed after every line, and files, sockets and locks are released by the system.
void EndProcessIfWorkersOverran(int exitCode);

// An auto-reset event: Signal wakes one Wait (or the next one), which resets it.
class AutoResetEvent {
 public:
  void Signal();
  // True when signalled within limit.
  bool Wait(std::chrono::milliseconds limit);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_ = false;
};
