#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "link/audio_packetizer.h"
#include "link/packet.h"
#include "link/video_packetizer.h"
#include "tests/link/fake_packet_queue.h"

namespace {

class VideoPacketizerTest : public ::testing::Test {
 protected:
  FakePacketQueue queue;
  std::atomic<bool> keyframeRequest{false};
  LinkStats stats;
  VideoPacketizer packetizer{queue, keyframeRequest, [] { return CodedSize{1920, 1080}; }, stats};
  const std::vector<uint8_t> sps{0x67, 0x42, 0x00};
  const std::vector<uint8_t> pps{0x68, 0xCE};
  const std::vector<uint8_t> accessUnit{0, 0, 0, 2, 0x65, 0x88};
};

TEST_F(VideoPacketizerTest, KeyframeGoesBehindItsConfiguration) {
  packetizer.OnEncodedFrame(true, 12.5, accessUnit, sps, pps);
  ASSERT_EQ(queue.offered.size(), 2u);

  const std::vector<uint8_t>& config = queue.offered[0].bytes;
  EXPECT_FALSE(queue.offered[0].droppable);
  const std::vector<uint8_t> expectedConfig{4,    0,    0, 0, 17,   0,    0,    0x07, 0x80, 0,    0,
                                            0x04, 0x38, 0, 3, 0x67, 0x42, 0x00, 0,    2,    0x68, 0xCE};
  EXPECT_EQ(config, expectedConfig);

  const std::vector<uint8_t>& frame = queue.offered[1].bytes;
  EXPECT_FALSE(queue.offered[1].droppable);
  ASSERT_EQ(frame.size(), 5u + 9u + accessUnit.size());
  EXPECT_EQ(frame[0], 5);
  EXPECT_EQ(ReadU32BE(frame.data() + 1), 9u + accessUnit.size());
  EXPECT_EQ(ReadF64BE(frame.data() + 5), 12.5);
  EXPECT_EQ(frame[13], 1);
  EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 14, frame.end()), accessUnit);
  EXPECT_EQ(stats.sent.load(), 1);
}

TEST_F(VideoPacketizerTest, NoConfigurationWithoutBothParameterSets) {
  packetizer.OnEncodedFrame(true, 1.0, accessUnit, {}, pps);
  packetizer.OnEncodedFrame(true, 2.0, accessUnit, sps, {});
  packetizer.OnEncodedFrame(false, 3.0, accessUnit, sps, pps);  // inter frame: never a config
  ASSERT_EQ(queue.offered.size(), 3u);
  for (const OfferedPacket& p : queue.offered) EXPECT_EQ(p.bytes[0], 5);
  EXPECT_TRUE(queue.offered[2].droppable);
  EXPECT_EQ(queue.offered[2].bytes[13], 0);
}

TEST_F(VideoPacketizerTest, RefusedInterFrameCountsAsSkippedAndAsksForAKeyframe) {
  queue.overLimit = true;
  packetizer.OnEncodedFrame(false, 1.0, accessUnit, sps, pps);
  EXPECT_EQ(stats.skipped.load(), 1);
  EXPECT_EQ(stats.sent.load(), 0);
  EXPECT_FALSE(keyframeRequest.load());  // the queue is still full

  // Once the queue has room, the next frame asks for the IDR picture the phone resumes with.
  queue.overLimit = false;
  packetizer.OnEncodedFrame(false, 2.0, accessUnit, sps, pps);
  EXPECT_EQ(stats.skipped.load(), 2);
  EXPECT_TRUE(keyframeRequest.load());

  // A keyframe passes the limit at any time.
  queue.overLimit = true;
  keyframeRequest = false;
  packetizer.OnEncodedFrame(true, 3.0, accessUnit, sps, pps);
  EXPECT_EQ(stats.sent.load(), 1);
  EXPECT_FALSE(keyframeRequest.load());
}

// A phone that reads slower than the stream keeps the queue over its limit. Asking for a
// keyframe at every refusal turned the whole stream into keyframes, which are never
// dropped, so the queue grew until the stalled-phone bound closed the link.
TEST_F(VideoPacketizerTest, FullQueueIsNotFilledWithRequestedKeyframes) {
  packetizer.OnEncodedFrame(true, 0.0, accessUnit, sps, pps);
  queue.overLimit = true;
  for (int i = 1; i <= 30; ++i) {
    const bool requested = keyframeRequest.exchange(false);
    packetizer.OnEncodedFrame(requested, i, accessUnit, sps, pps);
  }
  int keyframesOffered = 0;
  for (const OfferedPacket& p : queue.offered) keyframesOffered += p.bytes[0] == 5 && p.bytes[13] == 1;
  EXPECT_EQ(keyframesOffered, 1);
  EXPECT_EQ(stats.skipped.load(), 30);

  // No inter frame after the gap reaches the phone before the IDR picture that it needs.
  queue.overLimit = false;
  const size_t before = queue.offered.size();
  packetizer.OnEncodedFrame(false, 31.0, accessUnit, sps, pps);
  EXPECT_EQ(queue.offered.size(), before);
  ASSERT_TRUE(keyframeRequest.exchange(false));
  packetizer.OnEncodedFrame(true, 32.0, accessUnit, sps, pps);
  packetizer.OnEncodedFrame(false, 33.0, accessUnit, sps, pps);
  ASSERT_EQ(queue.offered.size(), before + 3);  // config, keyframe, inter frame
  EXPECT_TRUE(queue.offered.back().accepted);
  EXPECT_EQ(queue.offered.back().bytes[13], 0);
}

// A keyframe holds a slow link for several frames' time: the keyframe a refused frame asks
// for is asked for only once the queue has room, and never within a second of the last
// keyframe queued or asked for.
TEST_F(VideoPacketizerTest, KeyframesAskedForAfterRefusalsAreASecondApart) {
  struct Step {
    double timestamp;
    bool keyframe;
    bool full;  // the queue is over its limits
    bool asks;  // a keyframe is asked for
  };
  const std::vector<Step> steps{
      {0.0, true, false, false},                              // queued
      {0.1, false, true, false},                              // refused, the queue is full
      {0.2, false, false, false},                             // room, but 0.2 s after the keyframe
      {0.9, false, false, false}, {1.0, false, false, true},  // a second after it
      {1.5, false, false, false},                             // the keyframe asked for has not come yet
      {2.0, false, true, false},                              // full again
      {2.1, false, false, true},
  };
  for (const Step& step : steps) {
    keyframeRequest = false;
    queue.overLimit = step.full;
    packetizer.OnEncodedFrame(step.keyframe, step.timestamp, accessUnit, sps, pps);
    EXPECT_EQ(keyframeRequest.load(), step.asks) << "at " << step.timestamp;
  }
  EXPECT_EQ(stats.sent.load(), 1);
  EXPECT_EQ(stats.skipped.load(), 7);
}

TEST_F(VideoPacketizerTest, WithoutAPhoneNothingCountsAndNothingIsRequested) {
  queue.connected = false;
  packetizer.OnEncodedFrame(true, 1.0, accessUnit, sps, pps);
  packetizer.OnEncodedFrame(false, 2.0, accessUnit, sps, pps);
  EXPECT_EQ(stats.sent.load(), 0);
  EXPECT_EQ(stats.skipped.load(), 0);
  EXPECT_FALSE(keyframeRequest.load());
}

TEST_F(VideoPacketizerTest, EmptyAccessUnitIsStillAFrame) {
  packetizer.OnEncodedFrame(false, 1.0, {}, {}, {});
  ASSERT_EQ(queue.offered.size(), 1u);
  EXPECT_EQ(queue.offered[0].bytes.size(), 14u);
}

class AudioPacketizerTest : public ::testing::Test {
 protected:
  FakePacketQueue queue;
  LevelMeters meters;
  std::atomic<bool> sendSound{true};
  LinkStats stats;
  AudioPacketizer packetizer{queue, meters, sendSound, stats};
};

TEST_F(AudioPacketizerTest, BlockOf480FramesIs3858Bytes) {
  std::vector<float> samples(960);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) / 1000.0f;
  packetizer.OnSampleBlock(7.25, 480, samples.data());
  ASSERT_EQ(queue.offered.size(), 1u);
  const std::vector<uint8_t>& packet = queue.offered[0].bytes;
  EXPECT_FALSE(queue.offered[0].droppable);
  ASSERT_EQ(packet.size(), 3858u);
  EXPECT_EQ(packet[0], 6);
  EXPECT_EQ(ReadU32BE(packet.data() + 1), 3853u);
  EXPECT_EQ(ReadF64BE(packet.data() + 5), 7.25);
  EXPECT_EQ(ReadU32BE(packet.data() + 13), 480u);
  EXPECT_EQ(packet[17], 2);  // byte 12 of the payload
  // Samples unchanged, little-endian as in memory.
  EXPECT_EQ(std::memcmp(packet.data() + 18, samples.data(), 3840), 0);
  float third;
  std::memcpy(&third, packet.data() + 18 + 2 * 4, 4);
  EXPECT_EQ(third, samples[2]);
  EXPECT_EQ(stats.audioPackets.load(), 1);
}

TEST_F(AudioPacketizerTest, PeaksTakeMagnitudesPerChannel) {
  const float samples[] = {-0.5f, 0.1f, 0.25f, -0.75f};
  packetizer.OnSampleBlock(0.0, 2, samples);
  EXPECT_EQ(meters.peakLeft, 0.5f);
  EXPECT_EQ(meters.peakRight, 0.75f);

  // Peaks only rise until the window resets them.
  const float quieter[] = {0.1f, -0.2f};
  packetizer.OnSampleBlock(0.01, 1, quieter);
  EXPECT_EQ(meters.peakLeft, 0.5f);
  EXPECT_EQ(meters.peakRight, 0.75f);
}

TEST(ComputePeaksTest, NaNNeverCountsWhateverItsSign) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float samples[] = {nan, -nan, 0.3f, 0.2f, -nan, nan};
  const StereoPeaks peaks = ComputePeaks(samples, 3);
  EXPECT_EQ(peaks.left, 0.3f);
  EXPECT_EQ(peaks.right, 0.2f);

  const float onlyNaN[] = {nan, -nan};
  const StereoPeaks none = ComputePeaks(onlyNaN, 1);
  EXPECT_EQ(none.left, 0.0f);
  EXPECT_EQ(none.right, 0.0f);

  const float infinite[] = {-std::numeric_limits<float>::infinity(), -0.0f};
  const StereoPeaks big = ComputePeaks(infinite, 1);
  EXPECT_EQ(big.left, std::numeric_limits<float>::infinity());
  EXPECT_FALSE(std::signbit(big.right));
}

TEST_F(AudioPacketizerTest, SoundOffStopsPacketsButNotTheMeters) {
  sendSound = false;
  const float samples[] = {0.9f, -0.8f};
  packetizer.OnSampleBlock(1.0, 1, samples);
  EXPECT_TRUE(queue.offered.empty());
  EXPECT_EQ(meters.peakLeft, 0.9f);
  EXPECT_EQ(meters.peakRight, 0.8f);
  EXPECT_EQ(stats.audioPackets.load(), 0);
}

TEST_F(AudioPacketizerTest, ZeroFramesIsAnEmptyBlockAndRefusalCountsNothing) {
  packetizer.OnSampleBlock(1.0, 0, nullptr);
  ASSERT_EQ(queue.offered.size(), 1u);
  EXPECT_EQ(queue.offered[0].bytes.size(), 18u);
  EXPECT_EQ(meters.peakLeft, 0.0f);

  queue.connected = false;
  const float samples[] = {0.1f, 0.1f};
  packetizer.OnSampleBlock(2.0, 1, samples);
  EXPECT_EQ(stats.audioPackets.load(), 1);
}

}  // namespace
