// What start-up reads from the command line for the window and the workers, and what it
// says about the command line: the program stays lenient (a script may pass what an older
// version took), but what it ignored or read otherwise than written is said once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/options.h"
#include "base/text.h"
#include "link/default_port.h"

struct StartupOptions {
  bool testPattern = false;
  double testTakeSeconds = -1.0;  // negative: no test take pending
  bool allowHardwareEncoder = true;
  uint16_t port = kDefaultLinkPort;
  bool loopbackOnly = false;
  bool advertise = false;
  bool haveName = false;
  WideString name;
  bool haveQuitAfter = false;
  double quitAfterSeconds = 0.0;
  bool stats = false;
  // One sentence (UTF-8, "options: ...") for each element that was ignored and each value
  // that was read otherwise than written: first those about the elements, then the values.
  std::vector<std::string> notes;
};

StartupOptions ReadStartupOptions(const ArgumentList& arguments);
// The process's own command line.
StartupOptions ReadStartupOptions();

// "--quit-after" seconds as a timer period: value x 1000 truncated toward zero.
unsigned QuitTimerPeriodMs(double seconds);
