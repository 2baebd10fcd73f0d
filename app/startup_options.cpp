#include "app/startup_options.h"

#include "app/options.h"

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

unsigned QuitTimerPeriodMs(double seconds) {
  const double ms = seconds * 1000.0;
  if (!(ms > 0.0)) return 0;  // negative, zero or NaN: at the first tick
  if (ms >= 4294967295.0) return 4294967295u;
  return static_cast<unsigned>(ms);
}
