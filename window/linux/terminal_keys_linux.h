// Single key presses from a terminal on standard input, posted to the loop as Key messages.
// While the program is the terminal's foreground job, the terminal is in key mode
// (non-canonical, no echo); a background job leaves the terminal alone and reads nothing,
// and key mode comes back once the job is in the foreground again (fg). Stop restores the
// terminal.
#pragma once

#include <atomic>

#include "base/event_loop.h"
#include "base/worker_thread.h"

class TerminalKeys {
 public:
  // False (and nothing started) when standard input is not a terminal. One at a time per
  // process: the stop signal's handler is process-wide.
  bool Start(LoopPoster loop);
  void Stop();

 private:
  void Read(const LoopPoster& loop);

  WorkerThread thread_;
  std::atomic<bool> stop_{false};
};
