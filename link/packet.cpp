#include "link/packet.h"

#include <cstring>

// Every packet on the link, back to back with no filler:
//
//   0      1                        5
//   +------+------------------------+---------------------------+
//   | type | payload length, u32 BE | payload (length bytes)    |
//   +------+------------------------+---------------------------+
std::vector<uint8_t> MakePacket(PacketType type, const uint8_t* bytes, size_t count) {
  std::vector<uint8_t> packet;
  packet.reserve(kPacketHeaderSize + count);
  AppendU8(packet, static_cast<uint8_t>(type));
  AppendU32BE(packet, static_cast<uint32_t>(count));
  if (count > 0) packet.insert(packet.end(), bytes, bytes + count);
  return packet;
}

std::vector<uint8_t> MakePacket(PacketType type, const std::vector<uint8_t>& payload) {
  return MakePacket(type, payload.data(), payload.size());
}

void AppendU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }

void AppendU16BE(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void AppendU32BE(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void AppendF64BE(std::vector<uint8_t>& out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}

uint16_t ReadU16BE(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

uint32_t ReadU32BE(const uint8_t* bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

double ReadF64BE(const uint8_t* bytes) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | bytes[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The 5 header bytes of the framing drawn at MakePacket: type, then the length big-endian.
PacketHeader ParsePacketHeader(const uint8_t header[kPacketHeaderSize]) {
  PacketHeader parsed;
  parsed.type = header[0];
  parsed.length = ReadU32BE(header + 1);
  return parsed;
}
