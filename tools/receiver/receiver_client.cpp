#include "tools/receiver/receiver_client.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "link/packet_reader.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Both threads send what the session has queued; taking and sending under one lock keeps
// the packets in the session's order. A ClockPing is stamped as it leaves, so that the
// round trip the reply gives is the network's and not the time the ping waited here.
class Sender {
 public:
  explicit Sender(SocketHandle socket) : socket_(socket) {}
  void SendQueued(const std::function<std::vector<std::vector<uint8_t>>()>& take) {
    std::lock_guard<std::mutex> guard(lock_);
    for (std::vector<uint8_t>& packet : take()) {
      StampClockPing(packet, MonotonicSeconds());
      SendAll(socket_, packet.data(), packet.size());
    }
  }

 private:
  SocketHandle socket_;
  std::mutex lock_;
};

}  // namespace

void TypedCommands::Push(std::string line) {
  std::lock_guard<std::mutex> guard(lock_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> TypedCommands::Take() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> lines;
  lines.swap(lines_);
  return lines;
}

TypedResult ApplyTypedCommand(const std::string& line, ReceiverSession& session, double now) {
  std::istringstream words(line);
  std::string word;
  words >> word;
  if (word == "quit") return TypedResult::kQuit;
  if (word == "keyframe") {
    session.RequestKeyframe();
    return TypedResult::kDone;
  }
  if (word == "ping") {
    session.SendClockPing(now);
    return TypedResult::kDone;
  }
  long long id = -1;
  if (word == "display" && (words >> id) && id >= 0 && id <= 0xFFFFFFFFll) {
    session.ChooseDisplay(static_cast<uint32_t>(id));
    return TypedResult::kDone;
  }
  return TypedResult::kUnknown;
}

ReceiverExit JudgeRun(ReceiverExit linkResult, const ReceiverTotals& totals, bool written) {
  if (linkResult != kReceiverDone) return linkResult;
  if (!written) return kReceiverWriteFailed;
  if (totals.frames == 0 && totals.audioBlocks == 0) return kReceiverNothingCame;
  return kReceiverDone;
}

ReceiverExit RunReceiver(SocketHandle socket, const ReceiverRun& run, ReceiverSession& session,
                         std::atomic<bool>& stop) {
  std::mutex sessionLock;
  Sender sender(socket);
  std::atomic<bool> ended{false};
  std::atomic<bool> ruleBroken{false};

  auto takeOutgoing = [&] {
    std::lock_guard<std::mutex> guard(sessionLock);
    return session.TakeOutgoing();
  };

  std::thread reader([&] {
    RateSchedule* rate = run.rate;
    if (rate) rate->Start(MonotonicSeconds());
    const ReceiveFunction receive = [socket, rate](uint8_t* data, size_t size) {
      if (!rate) return ReceiveSome(socket, data, size);
      const long got = ReceiveSome(socket, data, rate->Allow(size));
      if (got > 0) rate->Spend(static_cast<size_t>(got));
      return got;
    };
    std::vector<uint8_t> payload;
    uint8_t type = 0;
    for (;;) {
      const PacketReadResult result = ReadPacket(receive, kReceiverPacketLimit, type, payload);
      if (result != PacketReadResult::kPacket) {
        if (result == PacketReadResult::kTooLarge) {
          std::lock_guard<std::mutex> guard(sessionLock);
          ruleBroken = true;
        }
        break;
      }
      bool ok;
      {
        std::lock_guard<std::mutex> guard(sessionLock);
        ok = session.OnPacket(type, payload, MonotonicSeconds());
      }
      sender.SendQueued(takeOutgoing);
      if (!ok) {
        ruleBroken = true;
        break;
      }
    }
    ended = true;
  });

  const double start = MonotonicSeconds();
  double nextSecond = start + 1;
  double nextKeyframe = run.keyframeEvery > 0 ? start + run.keyframeEvery : 0;
  {
    std::lock_guard<std::mutex> guard(sessionLock);
    session.SendClockPing(start);
    if (run.display >= 0) session.ChooseDisplay(static_cast<uint32_t>(run.display));
  }
  sender.SendQueued(takeOutgoing);

  bool timeUp = false;
  while (!stop.load() && !ended.load()) {
    std::this_thread::sleep_for(kPollInterval);
    const double now = MonotonicSeconds();
    if (run.seconds > 0 && now - start >= run.seconds) {
      timeUp = true;
      break;
    }
    {
      std::lock_guard<std::mutex> guard(sessionLock);
      if (now >= nextSecond) {
        nextSecond += 1;
        session.OnSecond(now);
        session.SendClockPing(now);
      }
      if (nextKeyframe > 0 && now >= nextKeyframe) {
        nextKeyframe += run.keyframeEvery;
        session.RequestKeyframe();
      }
      if (run.typed) {
        for (const std::string& line : run.typed->Take()) {
          const TypedResult result = ApplyTypedCommand(line, session, now);
          if (result == TypedResult::kQuit) stop = true;
          if (result == TypedResult::kUnknown) std::cerr << "commands: keyframe, display N, ping, quit" << std::endl;
        }
      }
    }
    // At once: the reader thread only sends after the PC's next packet, which may be long.
    sender.SendQueued(takeOutgoing);
  }
  sender.SendQueued(takeOutgoing);
  const bool endedByPc = ended.load() && !timeUp && !stop.load();
  ShutdownSocket(socket);
  reader.join();

  if (ruleBroken.load()) return kReceiverRuleBroken;
  // An open-ended run normally ends with the PC; one with a time limit must last it out.
  if (endedByPc && run.seconds > 0) return kReceiverConnectionLost;
  return kReceiverDone;
}
