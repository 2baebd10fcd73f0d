// What a phone may send, packet by packet, through the server's dispatcher and on into the
// window's handling of the commands it forwards. A ClockPing of 8 bytes or more is answered
// with exactly one ClockReply at the front of the queue that carries its first 8 bytes bit
// for bit and a PC time taken during the call; a shorter ping and every other type but
// Command leave no trace; a command reaches at most one callback, whole. Behind it the
// window keeps its display choice within the list it knows, and the take button shows the
// reported length as a clock of whole seconds, whatever number the phone sent.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/shared_counters.h"
#include "link/control_messages.h"
#include "link/link_server.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/window/window_fakes.h"
#include "window/paint_decisions.h"
#include "window/source_settings.h"
#include "window/window_logic.h"

namespace {

constexpr uint8_t kClockPing = 2;
constexpr uint8_t kClockReply = 3;
constexpr uint8_t kCommand = 7;
constexpr size_t kReplyPacketSize = 5 + 16;
constexpr size_t kLongestPayload = 2048;

struct Answer {
  std::vector<uint8_t> packet;
  bool atFront;
};

// The server without a connection, whose control queue is watched instead of sent.
class WatchedServer : public LinkServer {
 public:
  void EnqueueControl(std::vector<uint8_t> packet, bool atFront) override {
    answers.push_back({std::move(packet), atFront});
  }
  std::vector<Answer> answers;
};

double BigEndianDouble(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The clock the take button shows for a reported length: whole seconds, none below zero
// (or for NaN), at most the largest 32-bit count.
WideString ExpectedClock(double seconds) {
  double whole = 0.0;
  if (seconds > 0.0) whole = std::min(std::floor(seconds), 2147483647.0);
  const auto total = static_cast<int64_t>(whole);
  const std::string minutes = std::to_string(total / 60);
  const std::string text =
      (minutes.size() < 2 ? "0" : "") + minutes + ":" + (total % 60 < 10 ? "0" : "") + std::to_string(total % 60);
  return WideString(text.begin(), text.end());
}

std::string WithoutBackslashes(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (const uint8_t b : bytes) {
    if (b != '\\') text.push_back(static_cast<char>(b));
  }
  return text;
}

bool Contains(const std::vector<uint8_t>& bytes, const char* text) {
  const std::string haystack(bytes.begin(), bytes.end());
  return haystack.find(text) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);

  CallRecord record;
  FakeHost host(record);
  FakeWorkers workers(record);
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 3); n > 0; --n) {
    workers.displays.push_back({in.ConsumeIntegral<int32_t>(), "D", 1920, 1080, 0, 0});
  }
  SourceSettings settings;
  LevelMeters meters;
  LinkStats stats;
  std::atomic<bool> sendSound{true};
  MainWindowLogic logic(host, workers, settings, meters, stats, sendSound);
  logic.StartSources();  // as at start-up: the settings name a display of the list

  static WatchedServer server;
  int keyframes = 0;
  std::vector<std::string> commands;
  server.keyframeCallback = [&] { ++keyframes; };
  server.commandCallback = [&](const std::string& text) { commands.push_back(text); };

  while (in.remaining_bytes() > 0) {
    // Mostly the phone's own types and their neighbours, now and then any byte.
    uint8_t type = in.ConsumeIntegralInRange<uint8_t>(0, 9);
    if (type == 9) type = in.ConsumeIntegral<uint8_t>();
    const std::string body = in.ConsumeRandomLengthString(kLongestPayload);
    // A buffer of exactly the payload's size, so that reading past it is caught.
    const std::vector<uint8_t> payload(body.begin(), body.end());

    server.answers.clear();
    keyframes = 0;
    commands.clear();
    const double before = MonotonicSeconds();
    HandlePacket(server, type, payload.data(), payload.size());
    const double after = MonotonicSeconds();

    if (type == kClockPing && payload.size() >= 8) {
      FUZZ_CHECK(server.answers.size() == 1);
      const Answer& reply = server.answers[0];
      FUZZ_CHECK(reply.atFront);
      FUZZ_CHECK(reply.packet.size() == kReplyPacketSize);
      FUZZ_CHECK(reply.packet[0] == kClockReply);
      FUZZ_CHECK(reply.packet[1] == 0 && reply.packet[2] == 0 && reply.packet[3] == 0 && reply.packet[4] == 16);
      FUZZ_CHECK(std::memcmp(reply.packet.data() + 5, payload.data(), 8) == 0);
      const double pcTime = BigEndianDouble(reply.packet.data() + 13);
      FUZZ_CHECK(pcTime >= before && pcTime <= after);
    } else {
      FUZZ_CHECK(server.answers.empty());
    }

    FUZZ_CHECK(keyframes + static_cast<int>(commands.size()) <= 1);
    if (type != kCommand || !Contains(payload, "\"cmd\"")) {
      FUZZ_CHECK(keyframes == 0 && commands.empty());
    }
    // The reader takes the character after a backslash literally, so "key\frame" is the
    // keyframe command too; without the backslashes the word must be there.
    if (keyframes > 0) FUZZ_CHECK(WithoutBackslashes(payload).find("\"keyframe\"") != std::string::npos);
    for (const std::string& text : commands) {
      FUZZ_CHECK(text.size() == payload.size());
      FUZZ_CHECK(std::memcmp(text.data(), payload.data(), text.size()) == 0);

      record.calls.clear();
      logic.OnLinkCommand(text);
      int32_t chosen;
      {
        std::lock_guard<std::mutex> guard(settings.lock);
        chosen = settings.displayId;
      }
      bool known = workers.displays.empty() && chosen == 1;
      for (const DisplayInfo& display : workers.displays) known = known || display.id == chosen;
      FUZZ_CHECK(known);
      // A source switch starts the display the settings name, nothing else.
      for (const std::string& call : record.calls) {
        if (call.rfind("StartScreen ", 0) == 0) FUZZ_CHECK(call == "StartScreen " + std::to_string(chosen));
      }
      const PhoneStatus& phone = logic.Phone();
      const TakeButtonLook look = ChooseTakeButton(true, phone.recording, false, phone.takeSeconds);
      if (phone.recording) FUZZ_CHECK(look.text == u"\u25a0  STOP TAKE \u00b7 " + ExpectedClock(phone.takeSeconds));
    }
  }
  return 0;
}
