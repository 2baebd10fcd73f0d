// What a hostile PC could send the reference receiver: any packets, in any order, with the
// once-a-second tick in between. A packet is either taken whole (its counter grows by one,
// the video file grows by exactly the bytes it carries, the sound file by its frames; a
// configuration's sets are written with the frame after it) or it breaks a rule, and from then on the session refuses
// everything and says why. What the session sends back is always a well-formed Command.
#include <fuzzer/FuzzedDataProvider.h>

#include <sstream>
#include <string>
#include <vector>

#include "link/json.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/receiver/receiver_session.h"
#include "tools/receiver/wav_writer.h"

namespace {

constexpr uint8_t kCommand = 7;
constexpr size_t kLongestPayload = 4096;

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

int64_t Count(const ReceiverTotals& t, uint8_t type) {
  switch (type) {
    case 1:
      return t.infos;
    case 3:
      return t.clockReplies;
    case 4:
      return t.configs;
    case 5:
      return t.frames;
    case 6:
      return t.audioBlocks;
    default:
      return 0;
  }
}

// The video bytes of a packet that was taken: start codes replace the length fields of a
// frame's units one for one, and a configuration's two sets go behind start codes.
size_t VideoBytes(uint8_t type, const std::vector<uint8_t>& payload) {
  if (type == 4) {
    const size_t sps = (size_t{payload[8]} << 8) | payload[9];
    const size_t pps = (size_t{payload[10 + sps]} << 8) | payload[11 + sps];
    return 8 + sps + pps;
  }
  if (type == 5) return payload.size() - 9;
  return 0;
}

void CheckOutgoing(ReceiverSession& session) {
  for (const std::vector<uint8_t>& packet : session.TakeOutgoing()) {
    FUZZ_CHECK(packet.size() >= 5 && packet[0] == kCommand);
    FUZZ_CHECK(BigEndian32(packet.data() + 1) == packet.size() - 5);
    std::string cmd;
    FUZZ_CHECK(JsonGetString(std::string(packet.begin() + 5, packet.end()), "cmd", cmd));
    FUZZ_CHECK(cmd == "status");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static WavWriter audio;
  static const bool opened = audio.Open("/dev/null");
  FUZZ_CHECK(opened);
  std::ostringstream console;
  std::ostringstream video;
  std::ostringstream timestamps;
  ReceiverSession session(ReceiverOutputs{&console, &video, &audio, &timestamps});

  double now = 1000.0;
  bool broken = false;
  size_t heldSets = 0;  // the last configuration's sets, written with the next frame
  while (in.remaining_bytes() > 0) {
    now += in.ConsumeIntegralInRange<int>(0, 3000) / 1000.0;
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
      session.OnSecond(now);
      CheckOutgoing(session);
      continue;
    }
    uint8_t type = in.ConsumeIntegralInRange<uint8_t>(0, 8);
    if (type == 8) type = in.ConsumeIntegral<uint8_t>();
    const std::string body = in.ConsumeRandomLengthString(kLongestPayload);
    const std::vector<uint8_t> payload(body.begin(), body.end());

    const ReceiverTotals before = session.totals();
    const size_t videoBefore = video.str().size();
    const uint64_t framesBefore = audio.frames();
    const bool taken = session.OnPacket(type, payload, now);
    const ReceiverTotals& after = session.totals();

    if (broken) FUZZ_CHECK(!taken);
    FUZZ_CHECK(taken == session.Error().empty());
    if (!taken) {
      broken = true;
      FUZZ_CHECK(video.str().size() == videoBefore);
      FUZZ_CHECK(audio.frames() == framesBefore);
      FUZZ_CHECK(Count(after, type) == Count(before, type));
      continue;
    }
    FUZZ_CHECK(type >= 1 && type <= 7 && type != 2);
    if (type != kCommand) FUZZ_CHECK(Count(after, type) == Count(before, type) + 1);
    if (type == 4) {
      FUZZ_CHECK(video.str().size() == videoBefore);
      heldSets = VideoBytes(type, payload);
    } else {
      FUZZ_CHECK(video.str().size() == videoBefore + VideoBytes(type, payload) + (type == 5 ? heldSets : 0));
      if (type == 5) heldSets = 0;
    }
    FUZZ_CHECK(audio.frames() == framesBefore + (type == 6 ? (payload.size() - 13) / 8 : 0));
    FUZZ_CHECK(after.keyframes <= after.frames);
    CheckOutgoing(session);
  }
  return 0;
}
