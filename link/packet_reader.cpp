#include "link/packet_reader.h"

#include "link/packet.h"

bool ReceiveExactly(const ReceiveFunction& receive, uint8_t* data, size_t size) {
  while (size > 0) {
    const long got = receive(data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

//   0      1                        5
//   +------+------------------------+---------------------------+
//   | type | payload length, u32 BE | payload (length bytes)    |
//   +------+------------------------+---------------------------+
//   read as two exact reads: the header, then (when it is within the limit) the payload.
PacketReadResult ReadPacket(const ReceiveFunction& receive, uint32_t maxPayload, uint8_t& type,
                            std::vector<uint8_t>& payload) {
  uint8_t header[kPacketHeaderSize];
  if (!ReceiveExactly(receive, header, sizeof header)) return PacketReadResult::kClosed;
  const PacketHeader parsed = ParsePacketHeader(header);
  if (parsed.length > maxPayload) return PacketReadResult::kTooLarge;
  type = parsed.type;
  payload.resize(parsed.length);
  if (parsed.length > 0 && !ReceiveExactly(receive, payload.data(), payload.size())) {
    return PacketReadResult::kClosed;
  }
  return PacketReadResult::kPacket;
}
