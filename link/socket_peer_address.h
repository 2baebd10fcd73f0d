// The peer address of an accepted connection in our own form. Included by the socket shims
// after their system headers: sockaddr_storage, sockaddr_in6 and sockaddr_in are spelled
// alike by Winsock and by the BSD sockets.
#pragma once

#include <cstring>

#include "link/socket.h"

inline SocketAddress PeerAddressFrom(const sockaddr_storage& where) {
  SocketAddress peer{};
  if (where.ss_family == AF_INET6) {
    peer.family = AddressFamily::kIPv6;
    std::memcpy(peer.bytes, &reinterpret_cast<const sockaddr_in6*>(&where)->sin6_addr, 16);
  } else if (where.ss_family == AF_INET) {
    peer.family = AddressFamily::kIPv4;
    std::memcpy(peer.bytes, &reinterpret_cast<const sockaddr_in*>(&where)->sin_addr, 4);
  }
  return peer;
}
