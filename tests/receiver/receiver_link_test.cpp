// The receiver's client code against a real LinkServer on loopback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include "base/clock.h"
#include "link/audio_packetizer.h"
#include "link/control_messages.h"
#include "link/link_server.h"
#include "link/packet.h"
#include "link/video_packetizer.h"
#include "tests/link/link_events.h"
#include "tools/receiver/receiver_client.h"

namespace {

class ReceiverAgainstServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events.Attach(server);
    settings.displays = {{1, "Main display", 1920, 1080, 0, 0}, {2, "Display 2", 1280, 720, 1920, 0}};
    server.announcedName = u"TESTPC";
    server.infoProvider = [this] { return BuildInfo(settings, server.announcedName); };
    ASSERT_TRUE(server.Start(0, true, false));
    socket = ConnectTcp("127.0.0.1", server.port);
    ASSERT_NE(socket, kInvalidSocket);
  }
  void TearDown() override {
    if (receiver.joinable()) {
      stop = true;
      receiver.join();
    }
    if (socket != kInvalidSocket) CloseSocket(socket);
    server.Stop();
    EXPECT_TRUE(server.WaitForThreads(std::chrono::milliseconds(5000)));
  }
  void RunInBackground(const ReceiverRun& run) {
    receiver = std::thread([this, run] { result = RunReceiver(socket, run, session, stop); });
  }

  InfoFields settings;
  LinkEvents events;
  LinkServer server;
  SocketHandle socket = kInvalidSocket;
  std::ostringstream console, video, timestamps;
  ReceiverSession session{{&console, &video, nullptr, &timestamps}};
  std::atomic<bool> stop{false};
  ReceiverExit result = kReceiverUsage;
  std::thread receiver;
};

TEST_F(ReceiverAgainstServerTest, ReceivesTheStreamAndAnswersLikeThePhone) {
  ReceiverRun run;
  run.display = 2;
  RunInBackground(run);
  ASSERT_TRUE(events.WaitForCommands(1));
  EXPECT_EQ(events.Commands()[0], "{\"cmd\":\"display\",\"id\":2}");

  std::atomic<bool> keyframeRequest{false};
  std::atomic<bool> sendSound{true};
  LinkStats stats;
  LevelMeters meters;
  VideoPacketizer videoOut(
      server, keyframeRequest,
      [] {
        return CodedSize{64, 32};
      },
      stats);
  AudioPacketizer audioOut(server, meters, sendSound, stats);
  const std::vector<float> samples(960, 0.5f);
  // Captured now, as the link server refuses inter frames behind pictures that waited long.
  const double t0 = std::floor(MonotonicSeconds()) + 1.0;
  videoOut.OnEncodedFrame(true, t0, {0, 0, 0, 2, 0x65, 0x88}, {0x67, 0x42}, {0x68});
  audioOut.OnSampleBlock(t0, 480, samples.data());
  videoOut.OnEncodedFrame(false, t0 + 0.033, {0, 0, 0, 1, 0x41}, {}, {});
  audioOut.OnSampleBlock(t0 + 0.01, 480, samples.data());
  SendToggleRecord(server);

  ASSERT_TRUE(events.WaitForCommands(2));
  EXPECT_EQ(events.Commands()[1], "{\"cmd\":\"status\",\"recording\":true,\"seconds\":0}");
  stop = true;
  receiver.join();

  EXPECT_EQ(result, kReceiverDone);
  EXPECT_EQ(stats.sent.load(), 2);
  EXPECT_EQ(stats.audioPackets.load(), 2);
  // Each line's first three fields, the picture's and the sound's apart (sound may pass
  // pictures that wait); the arrival after them is the clock's.
  std::istringstream lines(timestamps.str());
  std::string line, pictures, sound;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string a, b, c;
    words >> a >> b >> c;
    (a == "audio" ? sound : pictures) += a + ' ' + b + ' ' + c + '\n';
  }
  auto stamp = [t0](double offset) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", t0 + offset);
    return std::string(text);
  };
  EXPECT_EQ(pictures, "config 64 32\nvideo " + stamp(0) + " 1\nvideo " + stamp(0.033) + " 0\n");
  EXPECT_EQ(sound, "audio " + stamp(0) + " 480\naudio " + stamp(0.01) + " 480\n");
  const std::string bytes = video.str();
  EXPECT_EQ(
      std::vector<uint8_t>(bytes.begin(), bytes.end()),
      (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0, 0, 0, 1, 0x65, 0x88, 0, 0, 0, 1, 0x41}));
  const ReceiverTotals& totals = session.totals();
  EXPECT_EQ(totals.infos, 1);
  EXPECT_EQ(totals.lastInfo, BuildInfo(settings, u"TESTPC"));
  // The first ping went out before the display command, so its reply came before the media.
  EXPECT_GE(totals.clockReplies, 1);
  EXPECT_GE(totals.lastRoundTrip, 0.0);
  EXPECT_LT(totals.lastRoundTrip, 5.0);
  EXPECT_TRUE(session.recording());
  EXPECT_TRUE(session.Error().empty());
}

TEST_F(ReceiverAgainstServerTest, LinkEndingBeforeTheTimeIsUpIsAFailure) {
  ReceiverRun run;
  run.seconds = 60;
  RunInBackground(run);
  ASSERT_TRUE(events.WaitForStates(1));
  server.Stop();
  receiver.join();
  EXPECT_EQ(result, kReceiverConnectionLost);
}

// The server answers every ping at once; another packet from it comes only every 300 ms.
// The round trip the receiver derives is then the loopback's, not the time its ping waited
// for a packet to arrive, and the offset between two readings of one clock is about zero.
TEST_F(ReceiverAgainstServerTest, ClockPingsLeaveAtOnceAndAreStampedAsTheyLeave) {
  ReceiverRun run;
  run.seconds = 2.5;
  RunInBackground(run);
  ASSERT_TRUE(events.WaitForStates(1));
  std::atomic<bool> fillerStop{false};
  std::thread filler([&] {
    const std::string info = "{}";
    while (!fillerStop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      server.EnqueueControl(MakePacket(PacketType::Info, reinterpret_cast<const uint8_t*>(info.data()), info.size()),
                            false);
    }
  });
  receiver.join();
  fillerStop = true;
  filler.join();

  EXPECT_EQ(result, kReceiverDone);
  const ReceiverTotals& totals = session.totals();
  EXPECT_GE(totals.clockReplies, 3);  // at the start, after 1 s and after 2 s
  // Loopback answers in well under a millisecond; a ping held until the next packet waits
  // about 100 ms here.
  EXPECT_LT(totals.lastRoundTrip, 0.03);
  EXPECT_LT(std::abs(totals.lastOffset), 0.015);
}

}  // namespace
