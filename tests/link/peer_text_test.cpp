#include "link/peer_text.h"

#include <gtest/gtest.h>

namespace {

SocketAddress Address(AddressFamily family, std::initializer_list<uint8_t> bytes) {
  SocketAddress address;
  address.family = family;
  size_t i = 0;
  for (const uint8_t b : bytes) address.bytes[i++] = b;
  return address;
}

TEST(PeerTextTest, Cases) {
  struct Case {
    SocketAddress address;
    const char* text;
  };
  const Case cases[] = {
      {Address(AddressFamily::kIPv6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 1, 23}), "192.168.1.23"},
      {Address(AddressFamily::kIPv4, {10, 0, 0, 7}), "10.0.0.7"},
      {Address(AddressFamily::kIPv6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
      {Address(AddressFamily::kIPv6, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}), "fe80::5"},
      // Only ::ffff:a.b.c.d is mapped; a zero run with 0xff in another place is plain IPv6.
      {Address(AddressFamily::kIPv6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0xff, 1, 2, 3, 4}), "::1:ffff:102:304"},
      {Address(AddressFamily::kUnknown, {}), "phone"},
  };
  for (const Case& c : cases) EXPECT_EQ(PeerText(c.address), c.text);
}

}  // namespace
