// The send queue's policy: droppable packets over the limits in bytes and in time, inter
// frames before a phone's first keyframe, sound ahead of waiting pictures, the load the
// server reports, and the phone that stops reading against the one that reads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "link/audio_packetizer.h"
#include "link/packet.h"
#include "link/video_packetizer.h"

#include "tests/link/link_server_fixture.h"
#include "tests/link/loopback_client.h"

namespace link_test {
namespace {

TEST_F(LinkServerTest, OverTheLimitOnlyDroppablePacketsAreRefused) {
  StartLoopback();
  const std::vector<uint8_t> small = BuildVideoFramePacket(false, 0.0, {1, 2, 3});
  EXPECT_FALSE(server.Enqueue(small, false));  // no phone yet
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  EXPECT_TRUE(server.Enqueue(small, true));

  StallBehindKeyframes(8);
  ASSERT_GT(server.QueuedBytes(), LinkServer::kDroppableLimit);
  EXPECT_FALSE(server.Enqueue(small, true));
  EXPECT_TRUE(server.Enqueue(small, false));

  // The packetizer on the real queue: the inter frame falls, and while the queue is full
  // no keyframe is asked for; the keyframe passes.
  std::atomic<bool> keyframeRequest{false};
  LinkStats stats;
  VideoPacketizer packetizer(
      server, keyframeRequest,
      [] {
        return CodedSize{64, 32};
      },
      stats);
  EXPECT_FALSE(server.HasRoomForDroppable());
  packetizer.OnEncodedFrame(false, 1.0, {0, 0, 0, 1, 0x41}, {}, {});
  EXPECT_EQ(stats.skipped.load(), 1);
  EXPECT_FALSE(keyframeRequest.load());
  packetizer.OnEncodedFrame(true, 2.0, {0, 0, 0, 1, 0x65}, {0x67}, {0x68});
  EXPECT_EQ(stats.sent.load(), 1);
}

// Each phone's video starts with a keyframe: an inter frame the encoder made before a new
// phone's keyframe request took effect is refused, while sound passes. A phone that
// replaces another starts over.
TEST_F(LinkServerTest, NewPhoneGetsNoInterFrameBeforeItsFirstKeyframe) {
  struct Step {
    char what;    // c: a phone connects (replacing the last one), a: sound, i: inter frame, k: keyframe
    bool queued;  // for a, i, k: the packet is queued for the current phone
  };
  const std::vector<Step> steps{{'c', false}, {'a', true},  {'i', false}, {'k', true}, {'i', true},
                                {'c', false}, {'i', false}, {'a', true},  {'k', true}, {'i', true}};
  StartLoopback();
  std::atomic<bool> keyframeRequest{false};
  LinkStats stats;
  VideoPacketizer video(
      server, keyframeRequest,
      [] {
        return CodedSize{64, 32};
      },
      stats);
  const std::vector<float> samples(2 * 48, 0.25f);
  // Step i is captured at t0 + i seconds: fresh for the queue's age, and a second apart, as
  // far apart as keyframe requests may be.
  const double t0 = MonotonicSeconds();

  std::unique_ptr<LoopbackClient> phone;
  std::vector<std::pair<int, int>> expected;  // (type, keyframe byte or -1) the phone should read
  size_t phones = 0;
  int64_t sent = 0;
  int64_t skipped = 0;
  // What the current phone reads, once every packet meant for it is queued.
  auto checkPhone = [&] {
    for (size_t n = 0; n < expected.size(); ++n) {
      uint8_t type = 0;
      std::vector<uint8_t> payload;
      ASSERT_TRUE(phone->Read(type, payload)) << "phone " << phones << " packet " << n;
      const int key = type == 5 ? payload.at(8) : -1;
      EXPECT_EQ(std::make_pair(static_cast<int>(type), key), expected[n]) << "phone " << phones << " packet " << n;
    }
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step step = steps[i];
    if (step.what == 'c') {
      if (phone) checkPhone();
      phone = std::make_unique<LoopbackClient>(server.port);
      ++phones;
      // Info goes first once it is queued; packets queued before it may overtake it.
      uint8_t type = 0;
      std::vector<uint8_t> payload;
      ASSERT_TRUE(phone->Read(type, payload));
      ASSERT_EQ(type, 1);
      expected.clear();
      continue;
    }
    keyframeRequest = false;
    if (step.what == 'a') {
      ASSERT_TRUE(server.Enqueue(BuildAudioBlockPacket(t0 + i, 48, samples.data()), false) == step.queued) << i;
      if (step.queued) expected.push_back({6, -1});
      continue;
    }
    const bool key = step.what == 'k';
    video.OnEncodedFrame(key, t0 + i, {0, 0, 0, 1, static_cast<uint8_t>(key ? 0x65 : 0x41)}, {0x67, 0x42}, {0x68});
    if (step.queued) {
      ++sent;
      if (key) expected.push_back({4, -1});
      expected.push_back({5, key ? 1 : 0});
    } else {
      ++skipped;
    }
    EXPECT_EQ(stats.sent.load(), sent) << "step " << i;
    EXPECT_EQ(stats.skipped.load(), skipped) << "step " << i;
    EXPECT_EQ(keyframeRequest.load(), !step.queued) << "step " << i;
  }
  checkPhone();
}

std::vector<uint8_t> InterFrame(uint8_t mark) { return BuildVideoFramePacket(false, MonotonicSeconds(), {mark}); }

// The limit in bytes is no bound in time on a slow link: once what waits has waited longer
// than the limit in time, inter frames are refused though the bytes are few; keyframes and
// sound still pass.
TEST_F(LinkServerTest, InterFramesAreRefusedOnceWhatWaitsIsTooOldHoweverFewItsBytes) {
  StartLoopback();
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  StallOnAKeyframe([&] { EXPECT_TRUE(server.Enqueue(InterFrame(1), true)); });  // fresh: taken
  EXPECT_FALSE(server.HasRoomForDroppable());
  EXPECT_FALSE(server.Enqueue(InterFrame(2), true));
  EXPECT_TRUE(server.Enqueue(BuildVideoFramePacket(true, MonotonicSeconds(), {3}), false));
  EXPECT_GT(server.Load().queueAge, LinkServer::kDroppableAge);

  // The phone reads it all (Info and the two keyframes; the inter frame that waited was
  // dropped with the refusal): room again.
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  for (int packet = 0; packet < 3; ++packet) ASSERT_TRUE(phone.Read(type, payload)) << packet;
  EXPECT_EQ(payload.back(), 3);
  EXPECT_TRUE(WaitUntil([&] { return server.HasRoomForDroppable(); }));
  EXPECT_TRUE(server.Enqueue(InterFrame(4), true));
}

// Inter frames that wait behind a queue this old would reach the phone late and hold the
// link for what comes after them: a refusal for the age drops them, and the phone's
// next picture is a keyframe.
TEST_F(LinkServerTest, InterFramesThatWaitTooLongAreDroppedAndAKeyframeComesNext) {
  StartLoopback();
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  const std::vector<uint8_t> none;
  StallOnAKeyframe([&] {
    for (uint8_t mark = 1; mark <= 3; ++mark) EXPECT_TRUE(server.EnqueueVideoFrame(none, InterFrame(mark), false));
  });
  const uint64_t queued = server.QueuedBytes();
  EXPECT_FALSE(server.EnqueueVideoFrame(none, InterFrame(4), false));
  EXPECT_EQ(server.QueuedBytes(), queued - 3 * InterFrame(0).size());

  uint8_t type = 0;
  std::vector<uint8_t> payload;
  for (int packet = 0; packet < 2; ++packet) ASSERT_TRUE(phone.Read(type, payload)) << packet;  // Info, keyframe
  ASSERT_TRUE(WaitUntil([&] { return server.HasRoomForDroppable(); }));
  EXPECT_FALSE(server.EnqueueVideoFrame(none, InterFrame(5), false));  // room, but no keyframe since
  EXPECT_TRUE(server.EnqueueVideoFrame(none, BuildVideoFramePacket(true, MonotonicSeconds(), {6}), true));
  EXPECT_TRUE(server.EnqueueVideoFrame(none, InterFrame(7), false));
  for (const int mark : {6, 7}) {
    ASSERT_TRUE(phone.Read(type, payload));
    EXPECT_EQ(type, 5);
    EXPECT_EQ(payload.back(), mark);
  }
}

// Sound queued behind a backlog of pictures reaches the phone before them, right after the
// pictures the system already holds, each stream in its own order.
TEST_F(LinkServerTest, SoundOvertakesThePicturesThatWait) {
  StartLoopback();
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  constexpr int kFrames = 16;
  StallBehindKeyframes(kFrames);
  const std::vector<float> samples(2 * 480, 0.5f);
  constexpr int kBlocks = 3;
  for (int i = 0; i < kBlocks; ++i) ASSERT_TRUE(server.Enqueue(BuildAudioBlockPacket(i, 480, samples.data()), false));

  uint8_t type = 0;
  std::vector<uint8_t> payload;
  int frames = 0;
  int blocks = 0;
  int framesBeforeSound = -1;
  ASSERT_TRUE(phone.Read(type, payload));
  EXPECT_EQ(type, 1);
  while ((frames < kFrames || blocks < kBlocks) && phone.Read(type, payload)) {
    const double timestamp = ReadF64BE(payload.data());
    if (type == 5) {
      EXPECT_EQ(timestamp, frames);
      ++frames;
    } else if (type == 6) {
      EXPECT_EQ(timestamp, blocks);
      if (blocks == 0) framesBeforeSound = frames;
      ++blocks;
    }
  }
  EXPECT_EQ(frames, kFrames);
  EXPECT_EQ(blocks, kBlocks);
  EXPECT_GE(framesBeforeSound, 0);
  EXPECT_LT(framesBeforeSound, kFrames / 2) << "sound waited behind the queued pictures";
}

TEST_F(LinkServerTest, LoadTellsEachPhonesQueueAgeAndBytesAndTheSoundsRate) {
  StartLoopback();
  EXPECT_EQ(server.Load().generation, 0u);
  auto phone = std::make_unique<LoopbackClient>(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  const LinkLoad fresh = server.Load();
  EXPECT_NE(fresh.generation, 0u);
  EXPECT_FALSE(fresh.rateKnown);
  EXPECT_EQ(fresh.soundBitsPerSecond, 0.0);

  // Captured a second ago, and stuck on a phone that does not read.
  const double captured = MonotonicSeconds() - 1.0;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(server.Enqueue(BigKeyframe(captured), false));
  const std::vector<float> samples(2 * 480, 0.0f);
  ASSERT_TRUE(server.Enqueue(BuildAudioBlockPacket(captured + 0.5, 480, samples.data()), false));
  WaitForStalledWriter();
  const LinkLoad load = server.Load();
  EXPECT_EQ(load.generation, fresh.generation);
  EXPECT_GE(load.queueAge, 1.0);
  EXPECT_LT(load.queueAge, 10.0);
  EXPECT_EQ(load.queuedBytes, server.QueuedBytes());
  EXPECT_GT(load.queuedBytes, kMegabyte);
  // 3858 bytes for every 10 ms of sound.
  EXPECT_DOUBLE_EQ(load.soundBitsPerSecond, 3858.0 * 8 * 100);

  // A new phone starts over.
  auto next = std::make_unique<LoopbackClient>(server.port);
  ASSERT_TRUE(events.WaitForStates(2));
  EXPECT_TRUE(WaitUntil([&] { return server.QueuedBytes() == 0; }));
  const LinkLoad replaced = server.Load();
  EXPECT_GT(replaced.generation, load.generation);
  EXPECT_EQ(replaced.queueAge, 0.0);
  EXPECT_EQ(replaced.soundBitsPerSecond, 0.0);
}

TEST_F(LinkServerTest, PhoneThatStopsReadingIsClosedBeforeTheQueueGrowsWithoutEnd) {
  StartLoopback();
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  int refusedAt = -1;
  for (int i = 0; i < 200 && refusedAt < 0; ++i) {
    if (!server.Enqueue(BigKeyframe(i), false)) refusedAt = i;
  }
  // Everything up to 64 MiB in the queue is kept; the packet that would pass it closes the link.
  EXPECT_GE(refusedAt, 63);
  EXPECT_LT(refusedAt, 80);
  ASSERT_TRUE(events.WaitForStates(2));
  EXPECT_EQ(events.States()[1], LinkEvents::State(false, ""));
  EXPECT_EQ(server.QueuedBytes(), 0u);
  ASSERT_TRUE(WaitForLog("phone disconnected"));
  const std::string log = LogText();
  const size_t stalled = log.find("phone stopped reading, closing the link");
  ASSERT_NE(stalled, std::string::npos);
  EXPECT_NE(log.find("phone disconnected", stalled), std::string::npos);
}

TEST_F(LinkServerTest, PhoneThatReadsKeepsItsLinkPastTheStallLimit) {
  StartLoopback();
  LoopbackClient phone(server.port, "127.0.0.1", 30000);
  ASSERT_TRUE(events.WaitForStates(1));
  constexpr int kFrames = 100;  // 100 MiB, more than the stall limit
  std::atomic<int> framesRead{0};
  std::thread reader([&] {
    uint8_t type = 0;
    std::vector<uint8_t> payload;
    while (framesRead < kFrames && phone.Read(type, payload)) {
      if (type == 5) ++framesRead;
    }
  });
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_TRUE(WaitUntil([&] { return server.QueuedBytes() < 8 * kMegabyte; }));
    EXPECT_TRUE(server.Enqueue(BigKeyframe(i), false)) << i;
  }
  reader.join();
  EXPECT_EQ(framesRead.load(), kFrames);
  EXPECT_EQ(events.States().size(), 1u);
  EXPECT_TRUE(server.IsPhoneConnected());
}

}  // namespace
}  // namespace link_test
