#include "link/link_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "base/log.h"
#include "link/audio_packetizer.h"
#include "link/control_messages.h"
#include "link/packet.h"
#include "link/video_packetizer.h"
#include "tests/link/link_events.h"
#include "tests/link/loopback_client.h"

namespace {

using std::chrono::milliseconds;

constexpr size_t kMegabyte = 1024 * 1024;
const std::string kInfo = "{\"name\":\"TEST\"}";

// A non-droppable frame of about size bytes, its timestamp telling which one it is.
std::vector<uint8_t> BigKeyframe(double timestamp, size_t size = kMegabyte) {
  return BuildVideoFramePacket(true, timestamp, std::vector<uint8_t>(size, 0x5A));
}

bool WaitUntil(const std::function<bool()>& condition, milliseconds limit = milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// The server with the clock replies it queues counted, so that a test can wait for the
// answer to a ping without reading the queue's size, which a writer that is still moving
// changes at the same time.
class WatchedLinkServer : public LinkServer {
 public:
  void EnqueueControl(std::vector<uint8_t> packet, bool atFront) override {
    const bool reply = !packet.empty() && packet[0] == static_cast<uint8_t>(PacketType::ClockReply);
    LinkServer::EnqueueControl(std::move(packet), atFront);
    if (reply) ++clockReplies;
  }
  std::atomic<int> clockReplies{0};
};

class LinkServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    logPath_ = std::filesystem::temp_directory_path() / ("qv_link_server_" + name + ".log");
    LogOpen(ToWide(logPath_.string()));
    events.Attach(server);
    server.infoProvider = [] { return kInfo; };
  }
  void TearDown() override {
    server.Stop();
    EXPECT_TRUE(server.WaitForThreads(milliseconds(5000)));
    LogOpen(u"");
    std::error_code ignored;
    std::filesystem::remove(logPath_, ignored);
  }

  std::string LogText() const {
    std::ifstream file(logPath_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Lines are written after the state change they follow, so they may come a moment later.
  bool WaitForLog(const std::string& text) {
    return WaitUntil([&] { return LogText().find(text) != std::string::npos; });
  }

  void StartLoopback() { ASSERT_TRUE(server.Start(0, true, false)); }

  // The writer is blocked on a phone that does not read once the queue stops shrinking.
  void WaitForStalledWriter() {
    uint64_t last = server.QueuedBytes();
    int stableRounds = 0;
    ASSERT_TRUE(WaitUntil([&] {
      const uint64_t now = server.QueuedBytes();
      stableRounds = now == last ? stableRounds + 1 : 0;
      last = now;
      return stableRounds >= 40;  // 200 ms without change
    }));
  }

  std::filesystem::path logPath_;
  LinkEvents events;
  WatchedLinkServer server;  // after events: it goes first, while the callbacks' target lives
};

TEST_F(LinkServerTest, NewPhoneGetsInfoFirstAndIsReportedByItsIPv4Address) {
  StartLoopback();
  EXPECT_NE(server.port, 0);
  EXPECT_TRUE(server.ready.load());
  EXPECT_EQ(server.announceStatus.load(), 0);  // loopback without --advertise: nothing to announce
  EXPECT_EQ(server.StatusText(), "Ready");
  EXPECT_FALSE(server.announcedName.empty());

  LoopbackClient phone(server.port);
  ASSERT_TRUE(phone.connected());
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  ASSERT_TRUE(phone.Read(type, payload));
  EXPECT_EQ(type, 1);
  EXPECT_EQ(std::string(payload.begin(), payload.end()), kInfo);

  ASSERT_TRUE(events.WaitForStates(1));
  EXPECT_EQ(events.States()[0], LinkEvents::State(true, "127.0.0.1"));
  EXPECT_TRUE(events.WaitForKeyframes(1));
  EXPECT_TRUE(server.IsPhoneConnected());
  const std::string log = LogText();
  EXPECT_NE(log.find("listening on 127.0.0.1 port " + std::to_string(server.port)), std::string::npos);
  EXPECT_NE(log.find("phone connected from 127.0.0.1"), std::string::npos);
}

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

TEST_F(LinkServerTest, LargestPayloadIsReadAndOneByteMoreEndsTheConnection) {
  StartLoopback();
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));

  ASSERT_TRUE(phone.Send(static_cast<PacketType>(200), std::vector<uint8_t>(999999, '{')));
  ASSERT_TRUE(phone.SendText(PacketType::Command, "{\"cmd\":\"after\"}"));
  ASSERT_TRUE(events.WaitForCommands(1));
  EXPECT_EQ(events.Commands()[0], "{\"cmd\":\"after\"}");
  EXPECT_TRUE(server.IsPhoneConnected());

  // The header alone: the server must not wait for a payload it will not read.
  ASSERT_TRUE(phone.SendBytes({7, 0x00, 0x0F, 0x42, 0x40}));  // 1,000,000
  ASSERT_TRUE(events.WaitForStates(2));
  EXPECT_EQ(events.States()[1], LinkEvents::State(false, ""));
  EXPECT_FALSE(server.IsPhoneConnected());
  EXPECT_TRUE(WaitForLog("phone disconnected"));
}

// What is queued for a phone as it connects (its first keyframe, sound) goes after its Info,
// however long the Info takes to make; a change made meanwhile follows in a second Info.
TEST_F(LinkServerTest, InfoGoesAheadOfWhatIsQueuedAsThePhoneConnects) {
  std::atomic<int> infoCalls{0};
  server.infoProvider = [&infoCalls] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the window's lock is busy
    return ++infoCalls == 1 ? std::string("{\"info\":1}") : std::string("{\"info\":2}");
  };
  StartLoopback();
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  ASSERT_TRUE(server.Enqueue(BuildVideoFramePacket(true, 1.0, {1, 2, 3}), false));

  uint8_t type = 0;
  std::vector<uint8_t> payload;
  ASSERT_TRUE(phone.Read(type, payload));
  EXPECT_EQ(type, 1);
  EXPECT_EQ(std::string(payload.begin(), payload.end()), "{\"info\":1}");
  std::vector<std::pair<uint8_t, std::string>> rest(2);
  for (auto& packet : rest) {
    ASSERT_TRUE(phone.Read(type, payload));
    packet = {type, type == 1 ? std::string(payload.begin(), payload.end()) : std::string()};
  }
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::pair<uint8_t, std::string>>{{1, "{\"info\":2}"}, {5, ""}}));
}

TEST_F(LinkServerTest, EmptyPayloadsAreDispatchedAndTheStreamStaysInStep) {
  StartLoopback();
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  // Info first, as a phone reads it before it speaks: a clock reply goes to the front of
  // the queue and would pass an Info the writer has not sent yet.
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  ASSERT_TRUE(phone.Read(type, payload));
  EXPECT_EQ(type, 1);
  ASSERT_TRUE(phone.Send(PacketType::Command, {}));
  ASSERT_TRUE(phone.Send(PacketType::ClockPing, {}));
  ASSERT_TRUE(phone.Send(static_cast<PacketType>(0), {}));
  ASSERT_TRUE(phone.SendText(PacketType::Command, "{\"cmd\":\"next\"}"));
  ASSERT_TRUE(events.WaitForCommands(1));
  EXPECT_EQ(events.Commands(), std::vector<std::string>{"{\"cmd\":\"next\"}"});

  // The empty ping got no reply: the next packet answers the whole one.
  ASSERT_TRUE(phone.Send(PacketType::ClockPing, std::vector<uint8_t>(8, 1)));
  ASSERT_TRUE(phone.Read(type, payload));
  EXPECT_EQ(type, 3);
  ASSERT_FALSE(payload.empty());
  EXPECT_EQ(payload[0], 1);
}

TEST_F(LinkServerTest, SecondPhoneReplacesTheFirstWithAnEmptyQueue) {
  StartLoopback();
  LoopbackClient first(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(server.Enqueue(BigKeyframe(i), false));
  WaitForStalledWriter();
  ASSERT_GT(server.QueuedBytes(), kMegabyte);

  LoopbackClient second(server.port);
  ASSERT_TRUE(events.WaitForStates(2));
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  // The first phone's connection ends; its queued frames never reach the second one.
  while (first.Read(type, payload)) {
  }
  ASSERT_TRUE(second.Read(type, payload));
  EXPECT_EQ(type, 1);
  ASSERT_TRUE(second.Send(PacketType::ClockPing, std::vector<uint8_t>(8, 2)));
  ASSERT_TRUE(second.Read(type, payload));
  EXPECT_EQ(type, 3);
  EXPECT_TRUE(WaitUntil([&] { return server.QueuedBytes() == 0; }));

  const std::vector<LinkEvents::State> expected{{true, "127.0.0.1"}, {true, "127.0.0.1"}};
  EXPECT_EQ(events.States(), expected);
  EXPECT_TRUE(server.IsPhoneConnected());
  EXPECT_EQ(LogText().find("phone disconnected"), std::string::npos);
}

// Each short-lived phone gets a reader of its own, which ends almost as soon as it starts
// while the next one is being started: every one of them must still run (and report the
// end), and the server must still stop in time (TearDown).
TEST_F(LinkServerTest, PhoneThatClosesAtOnceIsReportedConnectedThenDisconnected) {
  StartLoopback();
  constexpr size_t kRounds = 100;
  for (size_t round = 0; round < kRounds; ++round) {
    LoopbackClient phone(server.port);
    ASSERT_TRUE(phone.connected());
    phone.Close();
    ASSERT_TRUE(events.WaitForStates(2 * (round + 1))) << "round " << round;
  }
  const std::vector<LinkEvents::State> states = events.States();
  ASSERT_EQ(states.size(), 2 * kRounds);
  for (size_t i = 0; i < states.size(); ++i) EXPECT_EQ(states[i].first, i % 2 == 0) << i;
}

TEST_F(LinkServerTest, OverTheLimitOnlyDroppablePacketsAreRefused) {
  StartLoopback();
  const std::vector<uint8_t> small = BuildVideoFramePacket(false, 0.0, {1, 2, 3});
  EXPECT_FALSE(server.Enqueue(small, false));  // no phone yet
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  EXPECT_TRUE(server.Enqueue(small, true));

  for (int i = 0; i < 8; ++i) ASSERT_TRUE(server.Enqueue(BigKeyframe(i), false));
  WaitForStalledWriter();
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
      ASSERT_TRUE(server.Enqueue(BuildAudioBlockPacket(i, 48, samples.data()), false) == step.queued) << i;
      if (step.queued) expected.push_back({6, -1});
      continue;
    }
    const bool key = step.what == 'k';
    video.OnEncodedFrame(key, static_cast<double>(i), {0, 0, 0, 1, static_cast<uint8_t>(key ? 0x65 : 0x41)},
                         {0x67, 0x42}, {0x68});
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

TEST_F(LinkServerTest, TakenPortFallsBackToOneTheSystemChooses) {
  SocketSystemStart();
  const SocketHandle blocker = OpenTcp6Socket();
  ASSERT_NE(blocker, kInvalidSocket);
  SetDualStack(blocker);
  const uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
  ASSERT_TRUE(BindIPv6(blocker, loopback, 0));
  ASSERT_TRUE(ListenOn(blocker, 1));
  const uint16_t taken = BoundPort(blocker);
  ASSERT_NE(taken, 0);

  ASSERT_TRUE(server.Start(taken, true, false));
  EXPECT_NE(server.port, taken);
  EXPECT_NE(server.port, 0);
  EXPECT_NE(LogText().find("listening on 127.0.0.1 port " + std::to_string(server.port)), std::string::npos);
  LoopbackClient phone(server.port);
  EXPECT_TRUE(events.WaitForStates(1));
  StopListening(blocker);
}

TEST_F(LinkServerTest, StopWithAPhoneClosesItWithoutADisconnectReport) {
  StartLoopback();
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  server.Stop();
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  while (phone.Read(type, payload)) {
  }
  EXPECT_TRUE(server.WaitForThreads(milliseconds(5000)));
  EXPECT_EQ(events.States().size(), 1u);
  EXPECT_FALSE(server.IsPhoneConnected());
  EXPECT_FALSE(server.Enqueue({7, 0, 0, 0, 0}, false));
  EXPECT_EQ(LogText().find("phone disconnected"), std::string::npos);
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
