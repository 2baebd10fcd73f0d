#include "tools/receiver/receiver_session.h"

#include <gtest/gtest.h>

#include <sstream>

#include "link/audio_packetizer.h"
#include "link/json.h"
#include "link/packet.h"
#include "link/video_packetizer.h"

namespace {

std::vector<uint8_t> PayloadOf(const std::vector<uint8_t>& packet) {
  return std::vector<uint8_t>(packet.begin() + kPacketHeaderSize, packet.end());
}

struct Packet {
  PacketType type;
  std::vector<uint8_t> payload;
};

Packet Config() {
  return {PacketType::VideoConfig, PayloadOf(BuildVideoConfigPacket({640, 360}, {0x67, 1}, {0x68, 2}))};
}
Packet Frame(double t, bool key) {
  return {PacketType::VideoFrame,
          PayloadOf(BuildVideoFramePacket(key, t, {0, 0, 0, 2, static_cast<uint8_t>(key ? 0x65 : 0x41), 9}))};
}
Packet Audio(double t, uint32_t frames = 480) {
  const std::vector<float> samples(2 * frames, 0.125f);
  return {PacketType::AudioBlock, PayloadOf(BuildAudioBlockPacket(t, frames, samples.data()))};
}

class ReceiverSessionTest : public ::testing::Test {
 protected:
  std::ostringstream console, video, timestamps;
  ReceiverSession session{{&console, &video, nullptr, &timestamps}};

  bool Feed(const std::vector<Packet>& packets, double now = 100.0) {
    for (const Packet& p : packets) {
      if (!session.OnPacket(static_cast<uint8_t>(p.type), p.payload, now)) return false;
    }
    return true;
  }
};

TEST_F(ReceiverSessionTest, WritesAnnexBAndTimestampsInStreamOrder) {
  ASSERT_TRUE(
      Feed({{PacketType::Info, {'{', '}'}}, Config(), Frame(1.0, true), Audio(1.0), Frame(1.5, false), Audio(1.01)}));
  const std::vector<uint8_t> expectedVideo{0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2,  // parameter sets
                                           0, 0, 0, 1, 0x65, 9, 0, 0, 0, 1, 0x41, 9};
  const std::string bytes = video.str();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expectedVideo);
  // The PC's stamp, then the arrival (the test's now) and, for a frame, the payload's size.
  EXPECT_EQ(timestamps.str(),
            "config 640 360\nvideo 1.000000 1 100.000000 15\naudio 1.000000 480 100.000000\n"
            "video 1.500000 0 100.000000 15\naudio 1.010000 480 100.000000\n");
  EXPECT_EQ(session.totals().frames, 2);
  EXPECT_EQ(session.totals().keyframes, 1);
  EXPECT_EQ(session.totals().audioGaps, 0);
  EXPECT_NE(console.str().find("info: {}"), std::string::npos);
}

// A recording may stop between a keyframe's VideoConfig and its VideoFrame: it must still
// end on a whole picture, not on parameter sets that no picture follows.
TEST_F(ReceiverSessionTest, RecordingEndsOnAWholePictureWhenItStopsBetweenConfigAndKeyframe) {
  ASSERT_TRUE(Feed({Config(), Frame(1.0, true), Frame(1.5, false), Config()}));
  const std::vector<uint8_t> expectedVideo{0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2,  // parameter sets
                                           0, 0, 0, 1, 0x65, 9, 0, 0, 0, 1, 0x41, 9};
  const std::string bytes = video.str();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expectedVideo);
  EXPECT_EQ(session.totals().configs, 2);
}

TEST_F(ReceiverSessionTest, BrokenRulesEndTheSession) {
  struct Case {
    const char* label;
    std::vector<Packet> packets;
  };
  const Case cases[] = {
      {"frame before the first config", {Frame(1.0, true)}},
      {"unknown type", {{static_cast<PacketType>(9), {}}}},
      {"a ping from the PC", {{PacketType::ClockPing, std::vector<uint8_t>(8)}}},
      {"video going backwards", {Config(), Frame(2.0, true), Frame(1.999, false)}},
      {"audio going backwards", {Audio(2.0), Audio(1.5)}},
      {"audio block size off by one",
       {{PacketType::AudioBlock,
         [] {
           Packet p = Audio(1.0, 2);
           p.payload.pop_back();
           return p.payload;
         }()}}},
      {"config lengths off", {{PacketType::VideoConfig, {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0x67}}}},
      {"NAL length past the end",
       {Config(), {PacketType::VideoFrame, PayloadOf(BuildVideoFramePacket(true, 1.0, {0, 0, 0, 9, 1}))}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReceiverSession fresh({nullptr, nullptr, nullptr, nullptr});
    bool ok = true;
    for (const Packet& p : c.packets) ok = ok && fresh.OnPacket(static_cast<uint8_t>(p.type), p.payload, 1.0);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(fresh.Error().empty());
  }
}

TEST_F(ReceiverSessionTest, VideoAndAudioClocksAreCheckedApart) {
  // Audio older than the last frame is fine: each stream only has to move forwards itself.
  EXPECT_TRUE(Feed({Config(), Frame(5.0, true), Audio(4.0), Frame(5.0, false), Audio(4.01)}));
}

TEST_F(ReceiverSessionTest, MissingSoundCountsAsAGap) {
  // 480 frames last 10 ms: 1.010 follows on; 1.030 leaves 10 ms out.
  ASSERT_TRUE(Feed({Audio(1.0), Audio(1.01), Audio(1.03), Audio(1.04)}));
  EXPECT_EQ(session.totals().audioGaps, 1);
}

TEST_F(ReceiverSessionTest, ToggleRecordIsAnsweredLikeThePhone) {
  const std::string toggle = "{\"cmd\":\"toggleRecord\"}";
  ASSERT_TRUE(Feed({{PacketType::Command, std::vector<uint8_t>(toggle.begin(), toggle.end())}}, 50.0));
  session.OnSecond(52.2);
  ASSERT_TRUE(Feed({{PacketType::Command, std::vector<uint8_t>(toggle.begin(), toggle.end())}}, 53.0));
  session.OnSecond(54.0);  // stopped: no more status

  std::vector<std::string> sent;
  for (const std::vector<uint8_t>& packet : session.TakeOutgoing()) {
    ASSERT_EQ(packet[0], 7);
    sent.emplace_back(packet.begin() + kPacketHeaderSize, packet.end());
  }
  const std::vector<std::string> expected{"{\"cmd\":\"status\",\"recording\":true,\"seconds\":0}",
                                          "{\"cmd\":\"status\",\"recording\":true,\"seconds\":2}",
                                          "{\"cmd\":\"status\",\"recording\":false,\"seconds\":3}"};
  EXPECT_EQ(sent, expected);
}

TEST_F(ReceiverSessionTest, ClockReplyGivesRoundTripAndOffset) {
  session.SendClockPing(10.0);
  const std::vector<std::vector<uint8_t>> out = session.TakeOutgoing();
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 13u);
  EXPECT_EQ(out[0][0], 2);
  // The PC answers with the ping's bytes and its own time; the reply arrives at 10.004.
  std::vector<uint8_t> reply(out[0].begin() + kPacketHeaderSize, out[0].end());
  AppendF64BE(reply, 1000.0);
  ASSERT_TRUE(Feed({{PacketType::ClockReply, reply}}, 10.004));
  EXPECT_NEAR(session.totals().lastRoundTrip, 0.004, 1e-9);
  EXPECT_NEAR(session.totals().lastOffset, 1000.0 - 10.002, 1e-9);
}

}  // namespace
