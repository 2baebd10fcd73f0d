// The PC's own IPv4 addresses, for telling the user where a phone can connect when it does
// not find the PC by name. What the system lists is filtered by portable rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct InterfaceAddress {
  bool up = false;
  bool loopback = false;
  // A way out of the local network (a default gateway) is known for this interface: it is
  // the network a phone on the same Wi-Fi shares, rather than one a virtual machine or a
  // container bridge makes up. Linux does not say; false there.
  bool routed = false;
  uint8_t ipv4[4] = {};
};

// The system's list, in its own order (getifaddrs, GetAdaptersAddresses).
std::vector<InterfaceAddress> ListInterfaceAddresses();

// The addresses a phone could reach: up, not loopback, not unspecified, not link-local
// (169.254.0.0/16, what a network without DHCP leaves), each once, routed ones first.
std::vector<std::string> UsableIPv4Addresses(const std::vector<InterfaceAddress>& all);
