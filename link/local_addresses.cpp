#include "link/local_addresses.h"

#include <algorithm>
#include <cstdio>

std::vector<std::string> UsableIPv4Addresses(const std::vector<InterfaceAddress>& all) {
  std::vector<const InterfaceAddress*> usable;
  for (const InterfaceAddress& a : all) {
    const uint8_t* b = a.ipv4;
    if (!a.up || a.loopback || b[0] == 127 || (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0)) continue;
    if (b[0] == 169 && b[1] == 254) continue;
    usable.push_back(&a);
  }
  std::stable_partition(usable.begin(), usable.end(), [](const InterfaceAddress* a) { return a->routed; });
  std::vector<std::string> texts;
  for (const InterfaceAddress* a : usable) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a->ipv4[0], a->ipv4[1], a->ipv4[2], a->ipv4[3]);
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.emplace_back(text);
  }
  return texts;
}
