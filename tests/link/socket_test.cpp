// The socket layer's end of a connection that other threads still use: an abort wakes
// them, and the handle stays ours until the release, so a late call can never reach a
// socket the system has handed out again.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "link/socket.h"

namespace {

using std::chrono::milliseconds;

class SocketAbortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SocketSystemStart();
    listener_ = OpenTcp6Socket();
    ASSERT_NE(listener_, kInvalidSocket);
    SetDualStack(listener_);
    const uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    ASSERT_TRUE(BindIPv6(listener_, loopback, 0));
    ASSERT_TRUE(ListenOn(listener_, 4));
    phone_ = ConnectTcp("127.0.0.1", BoundPort(listener_));
    ASSERT_NE(phone_, kInvalidSocket);
    accepted_ = AcceptConnection(listener_, nullptr);
    ASSERT_NE(accepted_, kInvalidSocket);
  }
  void TearDown() override {
    for (SocketHandle s : opened_) CloseSocket(s);
    if (phone_ != kInvalidSocket) CloseSocket(phone_);
    if (listener_ != kInvalidSocket) StopListening(listener_);
  }

  // Runs a blocking call on the accepted socket, aborts the connection while it waits, and
  // checks that it returns with a failure and that the handle is not given out again
  // before the release.
  void AbortWhileBlocked(std::function<bool(SocketHandle)> blockedCall) {
    // The user owns what it touches: one that never wakes is left behind, not joined, and
    // the test fails instead of hanging.
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    const SocketHandle socket = accepted_;
    std::thread user([done, blockedCall, socket] { done->set_value(blockedCall(socket)); });
    std::this_thread::sleep_for(milliseconds(100));  // let the call block
    AbortConnection(accepted_);
    const bool returned = result.wait_for(milliseconds(5000)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the blocked call did not return after the abort";
    if (returned) {
      EXPECT_FALSE(result.get()) << "the call succeeded on an aborted connection";
    }

    // New sockets, listening and connected, while the aborted one is not yet released.
    for (int i = 0; i < 16; ++i) {
      const SocketHandle fresh = OpenTcp6Socket();
      ASSERT_NE(fresh, kInvalidSocket);
      opened_.push_back(fresh);
      EXPECT_NE(fresh, accepted_) << "a new socket got the aborted handle's value";
    }
    const SocketHandle another = ConnectTcp("127.0.0.1", BoundPort(listener_));
    ASSERT_NE(another, kInvalidSocket);
    opened_.push_back(another);
    const SocketHandle anotherAccepted = AcceptConnection(listener_, nullptr);
    ASSERT_NE(anotherAccepted, kInvalidSocket);
    opened_.push_back(anotherAccepted);
    EXPECT_NE(another, accepted_);
    EXPECT_NE(anotherAccepted, accepted_);

    ReleaseConnection(accepted_);
    if (returned || result.wait_for(milliseconds(2000)) == std::future_status::ready) {
      user.join();
    } else {
      user.detach();
    }
  }

  SocketHandle listener_ = kInvalidSocket;
  SocketHandle phone_ = kInvalidSocket;
  SocketHandle accepted_ = kInvalidSocket;
  std::vector<SocketHandle> opened_;
};

TEST_F(SocketAbortTest, BlockedReceiveReturnsAndTheHandleStaysOursUntilTheRelease) {
  AbortWhileBlocked([](SocketHandle socket) {
    uint8_t byte = 0;
    return ReceiveSome(socket, &byte, 1) > 0;
  });
}

// The phone does not read, so the send blocks once the buffers are full, as the link's
// writer does on a stalled phone.
TEST_F(SocketAbortTest, BlockedSendReturnsAndTheHandleStaysOursUntilTheRelease) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(64u * 1024 * 1024, 0x5A);
  AbortWhileBlocked([bytes](SocketHandle socket) { return SendAll(socket, bytes->data(), bytes->size()); });
}

}  // namespace
