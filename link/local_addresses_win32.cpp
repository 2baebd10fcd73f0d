#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <cstring>
#include <vector>

#include "link/local_addresses.h"

// GetAdaptersAddresses wants a buffer it fills; 15 KB is Microsoft's advice for a first try,
// and ERROR_BUFFER_OVERFLOW says how much more it needs when adapters keep appearing.
std::vector<InterfaceAddress> ListInterfaceAddresses() {
  std::vector<InterfaceAddress> list;
  ULONG size = 15 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(
        AF_INET,
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_GATEWAYS,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return list;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
    for (auto* u = adapter->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* address = u->Address.lpSockaddr;
      if (!address || address->sa_family != AF_INET) continue;
      InterfaceAddress a;
      a.up = adapter->OperStatus == IfOperStatusUp;
      a.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
      a.routed = adapter->FirstGatewayAddress != nullptr;
      std::memcpy(a.ipv4, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
      list.push_back(a);
    }
  }
  return list;
}
