// The writer: a clock reply goes out next however much video is queued or waits unsent in
// the system's buffer.
#include <gtest/gtest.h>

#include <vector>

#include "base/clock.h"
#include "link/packet.h"

#include "tests/link/link_server_fixture.h"
#include "tests/link/loopback_client.h"

namespace link_test {
namespace {

TEST_F(LinkServerTest, ClockReplyJumpsQueuedVideoAndEchoesThePingBitForBit) {
  StartLoopback();
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  constexpr int kFrames = 16;
  for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(server.Enqueue(BigKeyframe(i), false));
  WaitForStalledWriter();

  // A 7-byte ping is too short to answer; a 12-byte one is answered from its first 8 bytes,
  // here a signalling NaN that must not come back quieted.
  const double t0 = MonotonicSeconds();
  ASSERT_TRUE(phone.Send(PacketType::ClockPing, {1, 2, 3, 4, 5, 6, 7}));
  const std::vector<uint8_t> nanPing{0x7F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0xAB, 0xCD, 9, 9, 9, 9};
  ASSERT_TRUE(phone.Send(PacketType::ClockPing, nanPing));
  ASSERT_TRUE(WaitUntil([&] { return server.clockReplies.load() == 1; }));

  uint8_t type = 0;
  std::vector<uint8_t> payload;
  int framesBeforeReply = -1;
  int frames = 0;
  int replies = 0;
  ASSERT_TRUE(phone.Read(type, payload));
  EXPECT_EQ(type, 1);
  while (frames < kFrames && phone.Read(type, payload)) {
    if (type == 5) {
      EXPECT_EQ(ReadF64BE(payload.data()), frames);
      ++frames;
    } else if (type == 3) {
      ++replies;
      framesBeforeReply = frames;
      ASSERT_EQ(payload.size(), 16u);
      EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + 8),
                std::vector<uint8_t>(nanPing.begin(), nanPing.begin() + 8));
      const double pcTime = ReadF64BE(payload.data() + 8);
      EXPECT_GE(pcTime, t0);
      EXPECT_LE(pcTime, MonotonicSeconds());
    }
  }
  EXPECT_EQ(frames, kFrames);
  EXPECT_EQ(replies, 1);
  EXPECT_GE(framesBeforeReply, 0);
  EXPECT_LT(framesBeforeReply, kFrames - 1);  // ahead of frames that were already queued
}

#ifndef _WIN32
// The queue's front is only the front of what the phone gets next if the system holds back
// little unsent data of its own. With the whole send buffer in front (about 1 MiB on Linux),
// a phone that reads slowly got every clock reply behind a megabyte of video. (Windows keeps
// its backlog near the ideal send backlog that it reports; Wine reports none, so there the
// send buffer stays whole and this bound does not hold.)
TEST_F(LinkServerTest, ClockReplyToAPhoneThatStoppedReadingWaitsBehindLittleOfTheSystemsBuffer) {
  StartLoopback();
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  constexpr size_t kFrameBytes = 16 * 1024;
  constexpr int kFrames = 256;  // 4 MiB: more than the system's buffers on both ends
  for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(server.Enqueue(BigKeyframe(i, kFrameBytes), false));
  WaitForStalledWriter();
  const std::vector<uint8_t> stamp{1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(phone.Send(PacketType::ClockPing, stamp));
  ASSERT_TRUE(WaitUntil([&] { return server.clockReplies.load() == 1; }));

  uint8_t type = 0;
  std::vector<uint8_t> payload;
  size_t bytesAhead = 0;
  bool replied = false;
  ASSERT_TRUE(phone.Read(type, payload));  // Info
  while (!replied && phone.Read(type, payload)) {
    if (type == 3) {
      replied = std::vector<uint8_t>(payload.begin(), payload.begin() + 8) == stamp;
    } else {
      bytesAhead += kPacketHeaderSize + payload.size();
    }
  }
  ASSERT_TRUE(replied);
  // What the phone's own receive buffer held, the few unsent bytes the system keeps, and the
  // rest of the frame the writer was in: far below the send buffer's size.
  EXPECT_LT(bytesAhead, 512u * 1024) << bytesAhead;
}
#endif

}  // namespace
}  // namespace link_test
