// The link's framing: a type byte, the payload length as 32-bit big-endian, the payload.
// Every integer and double in a payload is big-endian; only the samples of an AudioBlock
// are little-endian floats, as they lie in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class PacketType : uint8_t {
  Info = 1,         // PC -> phone: JSON
  ClockPing = 2,    // phone -> PC: phoneTime (double)
  ClockReply = 3,   // PC -> phone: phoneTime echoed bit for bit, pcTime (double)
  VideoConfig = 4,  // PC -> phone: coded width, height (u32), SPS and PPS behind u16 lengths
  VideoFrame = 5,   // PC -> phone: timestamp (double), keyframe byte, access unit
  AudioBlock = 6,   // PC -> phone: timestamp (double), frame count (u32), 2, samples
  Command = 7,      // both ways: JSON with "cmd"
};

constexpr size_t kPacketHeaderSize = 5;
constexpr size_t kClockPingSize = 8;  // what a ping carries that is read; more is ignored
constexpr size_t kClockReplySize = 16;
constexpr size_t kVideoConfigFixedSize = 12;
constexpr size_t kVideoFrameHeaderSize = 9;
constexpr size_t kAudioBlockHeaderSize = 13;
constexpr uint8_t kAudioChannels = 2;
constexpr uint32_t kAudioSampleRate = 48000;

// A new vector of 5 + count bytes: type, count (big-endian), the bytes.
std::vector<uint8_t> MakePacket(PacketType type, const uint8_t* bytes, size_t count);
std::vector<uint8_t> MakePacket(PacketType type, const std::vector<uint8_t>& payload);

void AppendU8(std::vector<uint8_t>& out, uint8_t value);
void AppendU16BE(std::vector<uint8_t>& out, uint16_t value);
void AppendU32BE(std::vector<uint8_t>& out, uint32_t value);
// The double's bit pattern, most significant byte first.
void AppendF64BE(std::vector<uint8_t>& out, double value);

uint16_t ReadU16BE(const uint8_t* bytes);
uint32_t ReadU32BE(const uint8_t* bytes);
double ReadF64BE(const uint8_t* bytes);

struct PacketHeader {
  uint8_t type = 0;
  uint32_t length = 0;
};

PacketHeader ParsePacketHeader(const uint8_t header[kPacketHeaderSize]);
