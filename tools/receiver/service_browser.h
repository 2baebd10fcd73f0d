// Finding the PCs that announce the link on the local network, as the phone does: Avahi on
// Linux, the Windows DNS-SD API (looked up at run time, as it is missing before Windows 10
// 1809) on Windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct FoundService {
  std::string name;     // the instance label, UTF-8
  std::string host;     // the host name it points at, e.g. DESK-7.local
  std::string address;  // a resolved address to connect to; empty when none came
  uint16_t port = 0;
};

struct BrowseOutcome {
  bool available = false;  // the system has a DNS-SD service to ask
  std::string error;       // why not, when it has none
  std::vector<FoundService> services;
};

// Browses for at most limit. With a wanted name, returns as soon as that one is resolved;
// otherwise when the network has answered (or the limit is reached).
BrowseOutcome BrowseLinkServices(const std::string& wanted, std::chrono::milliseconds limit);
