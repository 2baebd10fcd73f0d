// The framing reader against any byte stream delivered in any chunking. A model that walks
// the same bytes by offset says what each read must give: a packet whole and in step with
// the stream, "too large" right after a header over the limit (no payload byte taken), or
// "closed" when the stream ends. The reader has no other way out of a bad stream: it never
// skips bytes to find its footing again, so the only recovery is closing the connection.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "link/link_server.h"
#include "link/packet_reader.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr size_t kHeaderSize = 5;
constexpr size_t kLargestChunk = 300;
constexpr uint32_t kSmallestLimitRange = 4096;

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The server's limit, or a small one so that "too large" comes up often.
  const uint32_t limit = in.ConsumeBool() ? LinkServer::kIncomingPayloadLimit - 1
                                          : in.ConsumeIntegralInRange<uint32_t>(0, kSmallestLimitRange);
  const bool failsAtEnd = in.ConsumeBool();  // the socket fails (-1) instead of closing (0)
  std::vector<size_t> chunks(in.ConsumeIntegralInRange<size_t>(1, 8));
  for (size_t& chunk : chunks) chunk = in.ConsumeIntegralInRange<size_t>(1, kLargestChunk);
  const std::vector<uint8_t> stream = in.ConsumeRemainingBytes<uint8_t>();

  size_t position = 0;
  size_t calls = 0;
  bool endReported = false;
  const ReceiveFunction receive = [&](uint8_t* out, size_t wanted) -> long {
    FUZZ_CHECK(wanted > 0);
    FUZZ_CHECK(!endReported);  // nobody reads on after the stream said it ended
    if (position == stream.size()) {
      endReported = true;
      return failsAtEnd ? -1 : 0;
    }
    const size_t got = std::min({wanted, chunks[calls++ % chunks.size()], stream.size() - position});
    std::memcpy(out, stream.data() + position, got);  // ASan: out must hold wanted bytes
    position += got;
    return static_cast<long>(got);
  };

  // One payload buffer for the whole stream, as the server's reader keeps it.
  std::vector<uint8_t> payload;
  size_t expected = 0;  // the model's offset of the next packet
  for (;;) {
    uint8_t type = 0xEE;
    const PacketReadResult result = ReadPacket(receive, limit, type, payload);
    const size_t left = stream.size() - expected;
    if (left < kHeaderSize) {
      FUZZ_CHECK(result == PacketReadResult::kClosed);
      FUZZ_CHECK(position == stream.size());
      break;
    }
    const uint8_t* header = stream.data() + expected;
    const uint32_t length = BigEndian32(header + 1);
    if (length > limit) {
      FUZZ_CHECK(result == PacketReadResult::kTooLarge);
      FUZZ_CHECK(position == expected + kHeaderSize);  // not one payload byte was taken
      break;
    }
    if (left - kHeaderSize < length) {
      FUZZ_CHECK(result == PacketReadResult::kClosed);
      FUZZ_CHECK(position == stream.size());
      break;
    }
    FUZZ_CHECK(result == PacketReadResult::kPacket);
    FUZZ_CHECK(type == header[0]);
    FUZZ_CHECK(payload.size() == length);
    FUZZ_CHECK(length == 0 || std::memcmp(payload.data(), header + kHeaderSize, length) == 0);
    expected += kHeaderSize + length;
    FUZZ_CHECK(position == expected);  // nothing of the next packet was read ahead
  }
  return 0;
}
