// What start-up reads from the command line for the window and the workers.
#pragma once

#include <cstdint>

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
};

StartupOptions ReadStartupOptions();

// "--quit-after" seconds as a timer period: value x 1000 truncated toward zero.
unsigned QuitTimerPeriodMs(double seconds);
