// The receiver's command line, read into what a run needs. A mistake is named in the error
// text (the option, and what it wanted), so that the user need not compare the line with the
// whole usage.
#pragma once

#include <string>

#include "tools/receiver/receiver_client.h"

extern const char kReceiverUsageText[];

struct ReceiverArguments {
  bool help = false;
  std::string target;
  bool browse = false;
  std::string browseName;
  bool runOptions = false;  // any option beyond --browse: connect rather than list
  std::string video, audio, timestamps, record;
  ReceiverRun run;  // run.rate points at rate when --rate is given: keep the arguments in place
  RateSchedule rate;
  int receiveBuffer = 0;  // the socket's receive buffer; 0: the system's
};

// The receive buffer asked for with --rate unless --receive-buffer says otherwise (Linux grants
// twice it).
constexpr int kSlowLinkReceiveBuffer = 32 * 1024;

// False with error set ("unknown option --foo") when the line cannot be run.
bool ParseReceiverArguments(int argc, const char* const* argv, ReceiverArguments& args, std::string& error);
