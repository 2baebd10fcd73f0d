#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

#include "link/local_addresses.h"

std::vector<InterfaceAddress> ListInterfaceAddresses() {
  std::vector<InterfaceAddress> list;
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return list;
  for (const ifaddrs* i = all; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    InterfaceAddress a;
    a.up = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
    a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    std::memcpy(a.ipv4, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
    list.push_back(a);
  }
  freeifaddrs(all);
  return list;
}
