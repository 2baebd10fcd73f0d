// The take hotkey Ctrl+Alt+R on an X display: grabbed on the root window, so it works
// whichever application has the focus; each press is posted to the loop as a Key message
// with kHotkeyKeyValue.
#pragma once

#include <atomic>

#include "base/event_loop.h"
#include "base/worker_thread.h"

// Xlib is used from several threads (this watcher, the display list, screen capture), each
// on its own connection; Xlib's shared state needs its locks set up before any other call.
void PrepareXlibForThreads();

class X11Hotkey {
 public:
  // False when no X display is reachable or another client holds the combination.
  bool Register(LoopPoster loop);
  void Unregister();

 private:
  void Watch(const LoopPoster& loop);

  void* display_ = nullptr;  // Display*, kept out of this header
  WorkerThread thread_;
  std::atomic<bool> stop_{false};
};
