#include "program/startup_options.h"

#include "base/options.h"

StartupOptions ReadStartupOptions() {
  StartupOptions o;
  o.testPattern = HasOption(u"--test-pattern");
  if (const WideString* v = OptionValue(u"--test-take")) o.testTakeSeconds = ReadSeconds(*v);
  if (const WideString* v = OptionValue(u"--encoder")) o.allowHardwareEncoder = *v != u"sw";
  if (const WideString* v = OptionValue(u"--loopback-port")) {
    o.port = ReadPort(*v);
    o.loopbackOnly = true;
  }
  o.advertise = HasOption(u"--advertise");
  if (const WideString* v = OptionValue(u"--name")) {
    o.haveName = true;
    o.name = *v;
  }
  if (const WideString* v = OptionValue(u"--quit-after")) {
    o.haveQuitAfter = true;
    o.quitAfterSeconds = ReadSeconds(*v);
  }
  o.stats = HasOption(u"--stats");
  return o;
}

unsigned QuitTimerPeriodMs(double seconds) { return SaturatedTimerMs(seconds * 1000.0); }
