// quorven-receiver: a command-line stand-in for the phone app, for tests and for users.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "link/default_port.h"
#include "link/socket.h"
#include "tools/receiver/host_port.h"
#include "tools/receiver/receiver_client.h"
#include "tools/receiver/service_browser.h"
#include "tools/receiver/terminal.h"

namespace {

const char kUsage[] =
    "usage: quorven-receiver HOST[:PORT] [options]\n"
    "       quorven-receiver --browse             list the PCs announced on the network\n"
    "       quorven-receiver --browse [NAME] [options]   connect to the PC announced as NAME\n"
    "                                             (the first one found without NAME)\n"
    "  HOST may be a name, an IPv4 address, [IPv6] or [IPv6]:PORT; the port is 52790 by default\n"
    "  --seconds N         stop after N seconds (exit 1 if the link ends sooner)\n"
    "  --video FILE        write the video as an Annex B .h264 file\n"
    "  --audio FILE        write the sound as a 48 kHz float stereo WAV file\n"
    "  --timestamps FILE   one line per VideoConfig, VideoFrame and AudioBlock: the PC's stamp,\n"
    "                      keyframe or frame count, the arrival in the same clock, the size\n"
    "  --rate MBIT:S,...   read only at MBIT Mbit/s for S seconds, then the next rate; the last\n"
    "                      lasts to the end (a slow link's stand-in; with a 32 KiB receive buffer)\n"
    "  --receive-buffer N  the socket's receive buffer, in bytes\n"
    "  --display N         ask for display N after connecting\n"
    "  --keyframe-every S  ask for a keyframe every S seconds\n"
    "On a terminal, type keyframe, display N, ping or quit.\n"
    "Exit: 0 done, 1 link lost, 2 could not connect, 3 the stream broke a rule, 64 usage.\n";

// The receive buffer asked for with --rate unless --receive-buffer says otherwise (Linux grants
// twice it).
constexpr int kSlowLinkReceiveBuffer = 32 * 1024;

struct Arguments {
  std::string target;
  bool browse = false;
  std::string browseName;
  bool runOptions = false;  // any option beyond --browse: connect rather than list
  std::string video, audio, timestamps;
  ReceiverRun run;
  RateSchedule rate;
  int receiveBuffer = 0;
};

bool ReadNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && value >= 0;
}

bool ParseArguments(int argc, char** argv, Arguments& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    double number = 0;
    if (option != "--browse") args.runOptions = true;
    if (option == "--browse") {
      args.browse = true;
      if (hasValue && std::string(argv[i + 1]).rfind("--", 0) != 0) {
        args.browseName = argv[++i];
        args.runOptions = true;
      }
    } else if (option == "--video" && hasValue) {
      args.video = argv[++i];
    } else if (option == "--audio" && hasValue) {
      args.audio = argv[++i];
    } else if (option == "--timestamps" && hasValue) {
      args.timestamps = argv[++i];
    } else if (option == "--seconds" && hasValue && ReadNumber(argv[++i], number)) {
      args.run.seconds = number;
    } else if (option == "--display" && hasValue && ReadNumber(argv[++i], number)) {
      args.run.display = static_cast<int64_t>(number);
    } else if (option == "--keyframe-every" && hasValue && ReadNumber(argv[++i], number)) {
      args.run.keyframeEvery = number;
    } else if (option == "--rate" && hasValue && args.rate.Parse(argv[++i])) {
      args.run.rate = &args.rate;
      // As a phone on Wi-Fi would: TCP's window, not our reading alone, holds the PC back.
      if (args.receiveBuffer == 0) args.receiveBuffer = kSlowLinkReceiveBuffer;
    } else if (option == "--receive-buffer" && hasValue && ReadNumber(argv[++i], number) && number >= 1 &&
               number <= 64 * 1024 * 1024) {
      args.receiveBuffer = static_cast<int>(number);
    } else if (option.rfind("--", 0) != 0 && args.target.empty()) {
      args.target = option;
    } else {
      return false;
    }
  }
  return args.browse ? args.target.empty() : !args.target.empty();
}

// How long the network is given to answer a browse.
constexpr std::chrono::milliseconds kBrowseLimit{5000};

// Lists the announced PCs (exit 0, or 2 when none), or finds the one to connect to.
bool FindAnnouncedPc(const Arguments& args, std::string& host, uint16_t& port, int& exitCode) {
  const BrowseOutcome outcome = BrowseLinkServices(args.browseName, kBrowseLimit);
  if (!outcome.available) {
    std::cerr << "cannot browse the network: " << outcome.error << std::endl;
    exitCode = kReceiverConnectFailed;
    return false;
  }
  if (!args.runOptions) {
    for (const FoundService& s : outcome.services) {
      std::cout << s.name << "\t" << s.host << "\t" << s.port << std::endl;
    }
    if (outcome.services.empty()) std::cerr << "no PC announces the link on this network" << std::endl;
    exitCode = outcome.services.empty() ? kReceiverConnectFailed : kReceiverDone;
    return false;
  }
  for (const FoundService& s : outcome.services) {
    if (!args.browseName.empty() && s.name != args.browseName) continue;
    // A resolved address needs no multicast name lookup, which the system may not have.
    host = s.address.empty() ? s.host : s.address;
    port = s.port;
    std::cout << "found " << s.name << " at " << s.host << " port " << s.port << std::endl;
    return true;
  }
  std::cerr << (args.browseName.empty() ? std::string("no PC announces the link on this network")
                                        : "no PC is announced as " + args.browseName)
            << std::endl;
  exitCode = kReceiverConnectFailed;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  std::string host;
  uint16_t port = 0;
  if (!ParseArguments(argc, argv, args) ||
      (!args.browse && !ParseHostPort(args.target, kDefaultLinkPort, host, port))) {
    std::fputs(kUsage, stderr);
    return kReceiverUsage;
  }
  int browseExit = kReceiverDone;
  if (args.browse && !FindAnnouncedPc(args, host, port, browseExit)) return browseExit;

  std::ofstream video, timestamps;
  WavWriter audio;
  if (!args.video.empty()) video.open(args.video, std::ios::binary | std::ios::trunc);
  if (!args.timestamps.empty()) timestamps.open(args.timestamps, std::ios::trunc);
  if ((!args.video.empty() && !video) || (!args.timestamps.empty() && !timestamps) ||
      (!args.audio.empty() && !audio.Open(args.audio))) {
    std::cerr << "cannot open an output file" << std::endl;
    return kReceiverUsage;
  }

  SocketSystemStart();
  const SocketHandle socket = ConnectTcp(host, port, args.receiveBuffer);
  if (socket == kInvalidSocket) {
    std::cerr << "cannot connect to " << host << " port " << port << " (error " << LastSocketError() << ")"
              << std::endl;
    return kReceiverConnectFailed;
  }
  std::cout << "connected to " << host << " port " << port << std::endl;

  TypedCommands typed;
  if (StandardInputIsTerminal()) {
    args.run.typed = &typed;
    // Blocks in getline for the life of the process; the process ends it.
    std::thread([&typed] {
      std::string line;
      while (std::getline(std::cin, line)) typed.Push(line);
    }).detach();
  }

  ReceiverSession session({&std::cout, args.video.empty() ? nullptr : &video, args.audio.empty() ? nullptr : &audio,
                           args.timestamps.empty() ? nullptr : &timestamps});
  std::atomic<bool> stop{false};
  const ReceiverExit result = RunReceiver(socket, args.run, session, stop);
  CloseSocket(socket);

  if (!args.audio.empty()) audio.Finish();
  video.close();
  timestamps.close();
  const ReceiverTotals& totals = session.totals();
  std::cout << "total: frames " << totals.frames << " (keyframes " << totals.keyframes << "), configs "
            << totals.configs << ", audio blocks " << totals.audioBlocks << ", gaps " << totals.audioGaps
            << std::endl;
  if (result == kReceiverConnectionLost) std::cerr << "the link ended early" << std::endl;
  if (result == kReceiverRuleBroken) std::cerr << "the stream broke a rule: " << session.Error() << std::endl;
  std::cout.flush();
  // The stdin thread may still be blocked in getline: end without waiting for it.
  std::_Exit(result);
}
