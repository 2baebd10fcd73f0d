// The take hotkey Ctrl+Alt+R on an X display: grabbed on the root window, so it works
// whichever application has the focus; each press is posted to the loop as a Key message
// with kHotkeyKeyValue.
#pragma once

#include <atomic>

#include "app/event_loop.h"
#include "app/worker_thread.h"

class X11Hotkey {
 public:
  // False when no X display is reachable or another client holds the combination.
  bool Register(EventLoop& loop);
  void Unregister();

 private:
  void Watch(EventLoop& loop);

  void* display_ = nullptr;  // Display*, kept out of this header
  WorkerThread thread_;
  std::atomic<bool> stop_{false};
};
