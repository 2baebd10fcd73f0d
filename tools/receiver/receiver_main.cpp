// quorven-receiver: a command-line stand-in for the phone app, for tests and for users.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "link/default_port.h"
#include "link/packet.h"
#include "link/socket.h"
#include "tools/receiver/container_writer.h"
#include "tools/receiver/host_port.h"
#include "tools/receiver/receiver_arguments.h"
#include "tools/receiver/receiver_client.h"
#include "tools/receiver/service_browser.h"
#include "tools/receiver/take_recorder.h"
#include "tools/receiver/terminal.h"

namespace {

// How long the network is given to answer a browse.
constexpr std::chrono::milliseconds kBrowseLimit{5000};

// Lists the announced PCs (exit 0, or 2 when none), or finds the one to connect to.
bool FindAnnouncedPc(const ReceiverArguments& args, std::string& host, uint16_t& port, int& exitCode) {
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

std::atomic<bool> g_stop{false};

// Ctrl+C ends the run as "quit" does, so that the take file gets its end and plays whole.
extern "C" void OnInterrupt(int) { g_stop.store(true); }

// Why a file could not be opened, in the system's words.
int CannotOpen(const std::string& path) {
  std::cerr << "quorven-receiver: cannot write " << path << ": " << std::strerror(errno) << std::endl;
  return kReceiverUsage;
}

}  // namespace

int main(int argc, char** argv) {
  ReceiverArguments args;
  std::string error;
  if (!ParseReceiverArguments(argc, argv, args, error)) {
    std::cerr << "quorven-receiver: " << error << " (--help lists the options)" << std::endl;
    return kReceiverUsage;
  }
  if (args.help) {
    std::fputs(kReceiverUsageText, stdout);
    return kReceiverDone;
  }
  std::string host;
  uint16_t port = 0;
  if (!args.browse && !ParseHostPort(args.target, kDefaultLinkPort, host, port)) {
    std::cerr << "quorven-receiver: \"" << args.target
              << "\" is not HOST[:PORT] (a name, an IPv4 address, [IPv6] or [IPv6]:PORT, the port 1-65535)"
              << std::endl;
    return kReceiverUsage;
  }
  int browseExit = kReceiverDone;
  if (args.browse && !FindAnnouncedPc(args, host, port, browseExit)) return browseExit;

  std::ofstream video, timestamps;
  WavWriter audio;
  TakeRecorder take(CreateContainerWriter());
  errno = 0;
  if (!args.video.empty() && !(video.open(args.video, std::ios::binary | std::ios::trunc), video)) {
    return CannotOpen(args.video);
  }
  if (!args.timestamps.empty() && !(timestamps.open(args.timestamps, std::ios::trunc), timestamps)) {
    return CannotOpen(args.timestamps);
  }
  if (!args.audio.empty() && !audio.Open(args.audio)) return CannotOpen(args.audio);
  if (!args.record.empty() && !take.Create(args.record)) {
    std::cerr << "quorven-receiver: " << take.Error() << std::endl;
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
  std::signal(SIGINT, OnInterrupt);

  ReceiverSession session({&std::cout, args.video.empty() ? nullptr : &video, args.audio.empty() ? nullptr : &audio,
                           args.timestamps.empty() ? nullptr : &timestamps, args.record.empty() ? nullptr : &take});
  ReceiverExit result = RunReceiver(socket, args.run, session, g_stop);
  CloseSocket(socket);

  bool written = true;
  if (!args.audio.empty()) written = audio.Finish() && written;
  if (video.is_open()) {
    video.close();
    written = !video.fail() && written;
  }
  timestamps.close();
  if (!args.record.empty()) {
    if (take.Finish()) {
      const TakeRecorder::Summary& s = take.summary();
      std::printf("take: %s, %.3f s: %lld pictures, %.3f s of sound (%.3f s of it silence put in)\n",
                  args.record.c_str(), s.seconds, static_cast<long long>(s.pictures),
                  static_cast<double>(s.soundFrames) / kAudioSampleRate,
                  static_cast<double>(s.silenceFrames) / kAudioSampleRate);
    } else {
      std::cerr << "the take file is not complete: " << take.Error() << std::endl;
      written = false;
    }
  }
  const ReceiverTotals& totals = session.totals();
  std::cout << "total: frames " << totals.frames << " (keyframes " << totals.keyframes << "), configs "
            << totals.configs << ", audio blocks " << totals.audioBlocks << ", gaps " << totals.audioGaps
            << std::endl;
  result = JudgeRun(result, totals, written);
  if (result == kReceiverConnectionLost) std::cerr << "the link ended early" << std::endl;
  if (result == kReceiverRuleBroken) std::cerr << "the stream broke a rule: " << session.Error() << std::endl;
  if (result == kReceiverNothingCame) {
    std::cerr << "nothing came from the PC: no picture and no sound"
              << (totals.infos == 0
                      ? " (not even its description: is the program stopped, or does another program hold its port?)"
                      : "")
              << std::endl;
  }
  if (result == kReceiverWriteFailed) std::cerr << "an output file could not be written" << std::endl;
  std::cout.flush();
  // The stdin thread may still be blocked in getline: end without waiting for it.
  std::_Exit(result);
}
