// Which of the PC's addresses the user is told a phone can connect to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/local_addresses.h"

namespace {

InterfaceAddress Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d, bool up = true, bool loopback = false,
                         bool routed = false) {
  InterfaceAddress i;
  i.up = up;
  i.loopback = loopback;
  i.routed = routed;
  i.ipv4[0] = a;
  i.ipv4[1] = b;
  i.ipv4[2] = c;
  i.ipv4[3] = d;
  return i;
}

TEST(LocalAddresses, OnlyThoseAPhoneCouldReachRoutedFirst) {
  const std::vector<InterfaceAddress> all = {
      Address(127, 0, 0, 1, true, true),           // loopback
      Address(172, 17, 0, 1),                      // a container bridge: usable, but no way out
      Address(10, 0, 0, 7, false),                 // down
      Address(169, 254, 3, 4),                     // no DHCP answer
      Address(0, 0, 0, 0),                         // not configured
      Address(192, 168, 1, 5, true, false, true),  // the Wi-Fi, with its gateway
      Address(127, 0, 1, 1),                       // another loopback address on a plain interface
      Address(172, 17, 0, 1),                      // listed twice (two adapters' views)
  };
  EXPECT_EQ(UsableIPv4Addresses(all), (std::vector<std::string>{"192.168.1.5", "172.17.0.1"}));
  EXPECT_TRUE(UsableIPv4Addresses({}).empty());
}

// The system's own list holds the loopback address on an interface it calls loopback.
TEST(LocalAddresses, TheSystemListsItsLoopbackInterface) {
  bool sawLoopback = false;
  for (const InterfaceAddress& a : ListInterfaceAddresses()) {
    if (a.ipv4[0] == 127) {
      sawLoopback = true;
      EXPECT_TRUE(a.loopback);
    }
  }
  EXPECT_TRUE(sawLoopback);
}

}  // namespace
