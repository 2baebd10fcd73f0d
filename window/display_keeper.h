// Keeps the display on, and the PC out of sleep, while a phone is connected. Nothing else
// tells the system that the program shows video: a take without keyboard or mouse input
// would end with the display timing out, after which the capture repeats its last picture or
// loses the screen. The request belongs to the thread that makes it (the one that runs the
// window), and ends when it is released or that thread ends.
#pragma once

#include <memory>

class DisplayKeeper {
 public:
  virtual ~DisplayKeeper() = default;
  // on: the display stays on and the system awake; off: the system's own timeouts again.
  // Repeating a state changes nothing.
  virtual void KeepDisplayOn(bool on) = 0;
};

// The keeper of this system, for the calling thread.
std::unique_ptr<DisplayKeeper> CreateDisplayKeeper();
