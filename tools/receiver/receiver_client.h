// Runs one receiver session on a connected socket: a thread reads the PC's packets with the
// link's framing code, the calling thread sends the pings and statuses once a second.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "link/socket.h"
#include "tools/receiver/rate_schedule.h"
#include "tools/receiver/receiver_session.h"

// The receiver's own limit for one packet from the PC (a keyframe may be large).
constexpr uint32_t kReceiverPacketLimit = 64u * 1024 * 1024;

enum ReceiverExit : int {
  kReceiverDone = 0,  // the time was up, the user quit, or the PC ended an open-ended run
  kReceiverConnectionLost = 1,
  kReceiverConnectFailed = 2,
  kReceiverRuleBroken = 3,
  kReceiverNothingCame = 4,  // the run ended well but brought no picture and no sound
  kReceiverWriteFailed = 5,
  kReceiverUsage = 64,
};

// Lines typed by the user, handed from the stdin thread to the session's loop.
class TypedCommands {
 public:
  void Push(std::string line);
  std::vector<std::string> Take();

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

enum class TypedResult { kDone, kQuit, kUnknown };

// "keyframe", "display N", "ping" or "quit".
TypedResult ApplyTypedCommand(const std::string& line, ReceiverSession& session, double now);

struct ReceiverRun {
  double seconds = 0;        // stop after this long; 0: until the PC closes the link
  int64_t display = -1;      // sent as {"cmd":"display","id":N} after connecting when >= 0
  double keyframeEvery = 0;  // seconds between {"cmd":"keyframe"} requests; 0: never
  TypedCommands* typed = nullptr;
  RateSchedule* rate = nullptr;  // reads only as fast as it allows; none: as fast as the PC sends
};

// The exit of a whole run: the link's result, then whether every output file was written
// (written), then whether anything came at all. A stopped PC, or one sending to somebody
// else, gives a run that connected and heard nothing: that is no success.
ReceiverExit JudgeRun(ReceiverExit linkResult, const ReceiverTotals& totals, bool written);

// Until stop is raised, the time is up, the link ends or the stream breaks a rule. The
// socket is shut down but not closed. session is used by two threads, one at a time.
ReceiverExit RunReceiver(SocketHandle socket, const ReceiverRun& run, ReceiverSession& session,
                         std::atomic<bool>& stop);
