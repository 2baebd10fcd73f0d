// Single key presses from a terminal on standard input, posted to the loop as Key messages.
// The terminal is put in non-canonical mode without echo while it runs and restored by Stop.
#pragma once

#include <termios.h>

#include <atomic>

#include "base/event_loop.h"
#include "base/worker_thread.h"

class TerminalKeys {
 public:
  // False (and nothing started) when standard input is not a terminal.
  bool Start(LoopPoster loop);
  void Stop();

 private:
  void Read(const LoopPoster& loop);

  WorkerThread thread_;
  std::atomic<bool> stop_{false};
  bool restore_ = false;
  termios saved_{};
};
