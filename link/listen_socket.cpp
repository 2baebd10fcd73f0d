#include "link/listen_socket.h"

#include <thread>

#include "base/log.h"

namespace {

constexpr int kListenBacklog = 4;
constexpr auto kBusyPortPause = std::chrono::milliseconds(250);

// Every interface, or the IPv4 loopback address in its IPv4-mapped form (::ffff:127.0.0.1),
// which a dual-stack socket needs to take IPv4 connections.
void FillBindAddress(bool loopbackOnly, uint8_t address[16]) {
  for (int i = 0; i < 16; ++i) address[i] = 0;
  if (loopbackOnly) {
    address[10] = 0xff;
    address[11] = 0xff;
    address[12] = 127;
    address[15] = 1;
  }
}

}  // namespace

ListenSocket OpenListenSocket(uint16_t requestedPort, bool loopbackOnly, std::chrono::milliseconds busyRetry) {
  ListenSocket result;
  const SocketHandle s = OpenTcp6Socket();
  if (s == kInvalidSocket) {
    result.listenError = LastSocketError();
    return result;
  }
  SetDualStack(s);
  SetExclusiveBind(s);
  uint8_t address[16];
  FillBindAddress(loopbackOnly, address);
  bool bound = BindIPv6(s, address, requestedPort);
  int error = bound ? 0 : LastSocketError();
  if (!bound && requestedPort != 0 && IsPortInUse(error)) {
    Log("port %u is %s (error %d); trying it again for %lld s", static_cast<unsigned>(requestedPort),
        BindRefusal(error).c_str(), error, static_cast<long long>(busyRetry.count() / 1000));
    const auto until = std::chrono::steady_clock::now() + busyRetry;
    while (!bound && IsPortInUse(error) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(kBusyPortPause);
      bound = BindIPv6(s, address, requestedPort);
      error = bound ? 0 : LastSocketError();
    }
  }
  if (!bound) {
    result.refusalCode = error;
    result.refusal = BindRefusal(error);
    // The log and the announcement carry the port the system chose.
    if (!BindIPv6(s, address, 0)) {
      result.listenError = LastSocketError();
      CloseSocket(s);
      return result;
    }
  }
  if (!ListenOn(s, kListenBacklog)) {
    result.listenError = LastSocketError();
    CloseSocket(s);
    return result;
  }
  result.socket = s;
  result.port = BoundPort(s);
  return result;
}
