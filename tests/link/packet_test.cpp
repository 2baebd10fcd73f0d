#include "link/packet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "link/packet_reader.h"

namespace {

// Hands out the bytes of a buffer in pieces of at most chunk bytes, as a socket may.
ReceiveFunction ChunkedReader(const std::vector<uint8_t>& bytes, size_t chunk, size_t* position) {
  return [&bytes, chunk, position](uint8_t* data, size_t size) -> long {
    const size_t left = bytes.size() - *position;
    const size_t n = std::min({size, chunk, left});
    std::memcpy(data, bytes.data() + *position, n);
    *position += n;
    return static_cast<long>(n);
  };
}

TEST(PacketTest, MakePacketWritesTypeBigEndianLengthAndPayload) {
  std::vector<uint8_t> payload(0x010203);
  payload[0] = 0xAA;
  payload.back() = 0xBB;
  const std::vector<uint8_t> packet = MakePacket(PacketType::Command, payload);
  ASSERT_EQ(packet.size(), 5u + 0x010203u);
  EXPECT_EQ(packet[0], 7);
  EXPECT_EQ(packet[1], 0x00);
  EXPECT_EQ(packet[2], 0x01);
  EXPECT_EQ(packet[3], 0x02);
  EXPECT_EQ(packet[4], 0x03);
  EXPECT_EQ(packet[5], 0xAA);
  EXPECT_EQ(packet.back(), 0xBB);

  const std::vector<uint8_t> empty = MakePacket(PacketType::Info, nullptr, 0);
  EXPECT_EQ(empty, (std::vector<uint8_t>{1, 0, 0, 0, 0}));
}

TEST(PacketTest, AppendersWriteMostSignificantByteFirst) {
  std::vector<uint8_t> out;
  AppendU8(out, 0x9C);
  AppendU16BE(out, 0xA1B2);
  AppendU32BE(out, 0xC3D4E5F6u);
  AppendF64BE(out, 1.0);  // 0x3FF0000000000000
  EXPECT_EQ(out, (std::vector<uint8_t>{0x9C, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ReadU16BE(out.data() + 1), 0xA1B2);
  EXPECT_EQ(ReadU32BE(out.data() + 3), 0xC3D4E5F6u);
  EXPECT_EQ(ReadF64BE(out.data() + 7), 1.0);
}

TEST(PacketTest, DoublesTravelAsTheirBitPattern) {
  // A signalling NaN with payload bits would change if the value went through arithmetic.
  const uint64_t pattern = 0x7FF0000000000123ull;
  double nan;
  std::memcpy(&nan, &pattern, sizeof nan);
  std::vector<uint8_t> out;
  AppendF64BE(out, nan);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x7F, 0xF0, 0, 0, 0, 0, 0x01, 0x23}));
  const double back = ReadF64BE(out.data());
  uint64_t bits;
  std::memcpy(&bits, &back, sizeof bits);
  EXPECT_EQ(bits, pattern);

  out.clear();
  AppendF64BE(out, -0.0);
  EXPECT_EQ(out[0], 0x80);
}

TEST(PacketReaderTest, ReadsBackToBackPacketsArrivingInSmallPieces) {
  std::vector<uint8_t> stream = MakePacket(PacketType::Command, {'{', '}'});
  const std::vector<uint8_t> empty = MakePacket(PacketType::ClockPing, nullptr, 0);
  stream.insert(stream.end(), empty.begin(), empty.end());
  size_t position = 0;
  const ReceiveFunction receive = ChunkedReader(stream, 1, &position);
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  ASSERT_EQ(ReadPacket(receive, 100, type, payload), PacketReadResult::kPacket);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(payload, (std::vector<uint8_t>{'{', '}'}));
  ASSERT_EQ(ReadPacket(receive, 100, type, payload), PacketReadResult::kPacket);
  EXPECT_EQ(type, 2);
  EXPECT_TRUE(payload.empty());
  EXPECT_EQ(ReadPacket(receive, 100, type, payload), PacketReadResult::kClosed);
}

TEST(PacketReaderTest, LimitIsInclusiveAndTooLargeReadsNoPayload) {
  std::vector<uint8_t> atLimit = MakePacket(PacketType::Command, std::vector<uint8_t>(10, 'x'));
  size_t position = 0;
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  EXPECT_EQ(ReadPacket(ChunkedReader(atLimit, 64, &position), 10, type, payload), PacketReadResult::kPacket);

  position = 0;
  EXPECT_EQ(ReadPacket(ChunkedReader(atLimit, 64, &position), 9, type, payload), PacketReadResult::kTooLarge);
  EXPECT_EQ(position, kPacketHeaderSize);
}

TEST(PacketReaderTest, StreamEndingInsideAPacketIsClosed) {
  std::vector<uint8_t> cut = MakePacket(PacketType::Command, std::vector<uint8_t>(10, 'x'));
  cut.resize(9);
  size_t position = 0;
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  EXPECT_EQ(ReadPacket(ChunkedReader(cut, 64, &position), 100, type, payload), PacketReadResult::kClosed);
  cut.resize(3);
  position = 0;
  EXPECT_EQ(ReadPacket(ChunkedReader(cut, 64, &position), 100, type, payload), PacketReadResult::kClosed);
}

}  // namespace
