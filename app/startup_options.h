// What start-up reads from the command line for the window and the workers.
#pragma once

#include <cstdint>

#include "app/text.h"

struct StartupOptions {
  bool testPattern = false;
  double testTakeSeconds = -1.0;  // negative: no test take pending
  bool allowHardwareEncoder = true;
  uint16_t port = 52790;
  bool loopbackOnly = false;
  bool advertise = false;
  bool haveName = false;
  WideString name;
  bool haveQuitAfter = false;
  double quitAfterSeconds = 0.0;
  bool stats = false;
};

constexpr uint16_t kDefaultLinkPort = 52790;

StartupOptions ReadStartupOptions();

// "--quit-after" seconds as a timer period: value x 1000 truncated toward zero.
unsigned QuitTimerPeriodMs(double seconds);
