// The link's port: one held by another socket is tried again for a while, then given up with
// its reason named; and the port is free again as soon as a stopped server's threads have
// ended, whether its phone answered the goodbye or not, so that a restart gets it back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/socket.h"
#include "tests/link/link_server_fixture.h"
#include "tests/link/loopback_client.h"

namespace link_test {
namespace {

const uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};

// Another program's socket listening on a port of the system's choice.
class PortHolder {
 public:
  PortHolder() : socket_(OpenTcp6Socket()) {
    SetDualStack(socket_);
    if (BindIPv6(socket_, kLoopback, 0) && ListenOn(socket_, 1)) port_ = BoundPort(socket_);
  }
  ~PortHolder() { LetGo(); }
  uint16_t port() const { return port_; }
  void LetGo() {
    if (socket_ != kInvalidSocket) StopListening(socket_);
    socket_ = kInvalidSocket;
  }

 private:
  SocketHandle socket_;
  uint16_t port_ = 0;
};

// A second server on loopback, as a quick restart of the program would start it.
uint16_t RestartedPort(uint16_t port) {
  LinkServer again;
  again.busyPortRetry = milliseconds(0);
  if (!again.Start(port, true, false)) return 0;
  const uint16_t got = again.port;
  again.Stop();
  again.WaitForThreads(milliseconds(3000));
  return got;
}

TEST_F(LinkServerTest, APortLetGoOfWithinTheRetryIsHad) {
  SocketSystemStart();
  PortHolder holder;
  ASSERT_NE(holder.port(), 0);
  std::thread closing([&holder] {
    std::this_thread::sleep_for(milliseconds(400));
    holder.LetGo();
  });
  const bool started = server.Start(holder.port(), true, false);
  closing.join();
  ASSERT_TRUE(started);
  EXPECT_EQ(server.port, holder.port());
  EXPECT_TRUE(server.portRefusal.empty());
  EXPECT_TRUE(WaitForLog("port " + std::to_string(holder.port()) + " is in use by another program"));
  EXPECT_TRUE(WaitForLog("listening on 127.0.0.1 port " + std::to_string(holder.port())));
}

TEST_F(LinkServerTest, APortHeldPastTheRetryIsGivenUpWithItsReason) {
  SocketSystemStart();
  PortHolder holder;
  ASSERT_NE(holder.port(), 0);
  server.busyPortRetry = milliseconds(600);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(server.Start(holder.port(), true, false));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(600));
  EXPECT_NE(server.port, holder.port());
  EXPECT_NE(server.port, 0);
  EXPECT_EQ(server.askedPort, holder.port());
  EXPECT_EQ(server.portRefusal, "in use by another program");
  const std::string said = "port " + std::to_string(holder.port()) + " could not be had: in use by another program";
  EXPECT_TRUE(WaitForLog(said));
  EXPECT_TRUE(WaitForLog("; listening on port " + std::to_string(server.port) + " instead"));
  LoopbackClient phone(server.port);
  EXPECT_TRUE(events.WaitForStates(1));
}

TEST_F(LinkServerTest, APhoneThatAnswersTheGoodbyeReadsToTheEndAndLeavesThePortFree) {
  StartLoopback();
  const uint16_t port = server.port;
  LoopbackClient phone(port);
  ASSERT_TRUE(events.WaitForStates(1));
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  ASSERT_TRUE(phone.Read(type, payload));
  EXPECT_EQ(type, static_cast<uint8_t>(PacketType::Info));
  server.Stop();
  // The end of the stream, not a reset.
  uint8_t byte = 0;
  EXPECT_EQ(ReceiveSome(phone.socket(), &byte, 1), 0);
  phone.Close();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(server.WaitForThreads(milliseconds(5000)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, LinkServer::kGoodbyeLimit);  // not cut off
  EXPECT_EQ(RestartedPort(port), port);
}

TEST_F(LinkServerTest, APhoneThatDoesNotAnswerIsCutOffAndLeavesThePortFree) {
  StartLoopback();
  const uint16_t port = server.port;
  LoopbackClient phone(port);  // never reads, never closes
  ASSERT_TRUE(events.WaitForStates(1));
  for (int i = 0; i < 8; ++i) server.Enqueue(BigKeyframe(i), false);
  WaitForStalledWriter();
  server.Stop();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(server.WaitForThreads(milliseconds(5000)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, LinkServer::kGoodbyeLimit + milliseconds(1500));
  EXPECT_EQ(RestartedPort(port), port);
}

}  // namespace
}  // namespace link_test
