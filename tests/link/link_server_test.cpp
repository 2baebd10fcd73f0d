// The server's start and stop and its accepting of phones: Info first, a newer phone
// replacing an older, phones that close at once, a stop with a phone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/packet.h"
#include "link/socket.h"

#include "tests/link/link_server_fixture.h"
#include "tests/link/loopback_client.h"

namespace link_test {
namespace {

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

TEST_F(LinkServerTest, SecondPhoneReplacesTheFirstWithAnEmptyQueue) {
  StartLoopback();
  LoopbackClient first(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  StallBehindKeyframes(8);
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

TEST_F(LinkServerTest, StopWithAPhoneClosesItWithoutADisconnectReport) {
  StartLoopback();
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  server.Stop();
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  while (phone.Read(type, payload)) {
  }
  phone.Close();
  EXPECT_TRUE(server.WaitForThreads(milliseconds(5000)));
  EXPECT_EQ(events.States().size(), 1u);
  EXPECT_FALSE(server.IsPhoneConnected());
  EXPECT_FALSE(server.Enqueue({7, 0, 0, 0, 0}, false));
  EXPECT_EQ(LogText().find("phone disconnected"), std::string::npos);
}

}  // namespace
}  // namespace link_test
