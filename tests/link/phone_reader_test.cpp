// Each phone's reader: the payload limit, empty payloads, and the packets it dispatches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/packet.h"

#include "tests/link/link_server_fixture.h"
#include "tests/link/loopback_client.h"

namespace link_test {
namespace {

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

}  // namespace
}  // namespace link_test
