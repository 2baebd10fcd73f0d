#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstring>

#include "link/socket.h"
#include "link/socket_peer_address.h"

namespace {

constexpr ULONG kKeepAliveTimeMs = 2000;
constexpr ULONG kKeepAliveIntervalMs = 1000;
constexpr int kSendBufferBytes = 524288;

// Older SDKs (mingw-w64 before 13) lack the ideal-send-backlog query: _IOR('t', 123, ULONG).
#ifndef SIO_IDEAL_SEND_BACKLOG_QUERY
#define SIO_IDEAL_SEND_BACKLOG_QUERY _IOR('t', 123, ULONG)
#endif

SOCKET Sock(SocketHandle socket) { return static_cast<SOCKET>(socket); }

SocketHandle Handle(SOCKET socket) {
  return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(socket);
}

void SetIntOption(SocketHandle socket, int level, int name, int value) {
  setsockopt(Sock(socket), level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// select on the one socket, for writing or for reading; the exception set reports a failed
// connection.
SocketWait SelectOne(SocketHandle socket, bool writing, int milliseconds) {
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(Sock(socket), &ready);
  FD_SET(Sock(socket), &failed);
  timeval limit;
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  // The first argument is ignored by Winsock.
  const int count = select(0, writing ? nullptr : &ready, writing ? &ready : nullptr, &failed, &limit);
  if (count == 0) return SocketWait::kTimedOut;
  if (count < 0 || FD_ISSET(Sock(socket), &failed)) return SocketWait::kFailed;
  return SocketWait::kReady;
}

// Winsock counts bytes in an int.
int ClampedLength(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

void SocketSystemStart() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

int LastSocketError() { return WSAGetLastError(); }

SocketHandle OpenTcp6Socket() { return Handle(socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP)); }

// Windows makes IPv6 sockets IPv6-only by default, unlike Linux.
void SetDualStack(SocketHandle socket) { SetIntOption(socket, IPPROTO_IPV6, IPV6_V6ONLY, 0); }

// Without it another program could bind the same port with SO_REUSEADDR and take over
// the phone's connections. Its price: the port cannot be bound again while a connection
// accepted on it is still active ("Using SO_REUSEADDR and SO_EXCLUSIVEADDRUSE"), which is
// why a stop closes the phone's connection gracefully where the phone answers and with a
// reset where it does not (AbortConnection).
void SetExclusiveBind(SocketHandle socket) { SetIntOption(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1); }

bool BindIPv6(SocketHandle socket, const uint8_t address[16], uint16_t port) {
  sockaddr_in6 where;
  std::memset(&where, 0, sizeof where);
  where.sin6_family = AF_INET6;
  where.sin6_port = htons(port);
  std::memcpy(&where.sin6_addr, address, 16);
  return bind(Sock(socket), reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
}

uint16_t BoundPort(SocketHandle socket) {
  sockaddr_in6 where;
  std::memset(&where, 0, sizeof where);
  int length = sizeof where;
  if (getsockname(Sock(socket), reinterpret_cast<sockaddr*>(&where), &length) != 0) return 0;
  return ntohs(where.sin6_port);  // sin_port lies at the same offset for AF_INET
}

bool IsPortInUse(int code) { return code == WSAEADDRINUSE; }

// WSAEACCES is what a port in one of the excluded ranges gives: Hyper-V, WSL 2 and Docker
// reserve blocks of the dynamic range (which holds 52790) at boot, and Windows' own text for
// the code ("forbidden by its access permissions") does not say so. A socket of another
// program that may not be shared can give it too.
std::string BindRefusal(int code) {
  switch (code) {
    case WSAEADDRINUSE:
      return "in use by another program";
    case WSAEACCES:
      return "reserved by Windows (netsh int ipv4 show excludedportrange protocol=tcp lists the ranges "
             "Hyper-V, WSL 2 or Docker hold) or held by another program";
    case WSAEADDRNOTAVAIL:
      return "not an address of this PC";
    default:
      return "refused";
  }
}

bool ListenOn(SocketHandle socket, int backlog) { return listen(Sock(socket), backlog) == 0; }

SocketHandle AcceptConnection(SocketHandle listenSocket, SocketAddress* peer) {
  sockaddr_storage where;
  std::memset(&where, 0, sizeof where);
  int length = sizeof where;
  const SOCKET accepted = accept(Sock(listenSocket), reinterpret_cast<sockaddr*>(&where), &length);
  if (accepted == INVALID_SOCKET) return kInvalidSocket;
  if (peer) *peer = PeerAddressFrom(where);
  return Handle(accepted);
}

// closesocket wakes a thread blocked in accept on Windows.
void StopListening(SocketHandle listenSocket) { closesocket(Sock(listenSocket)); }

void TuneConnection(SocketHandle socket) {
  SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
  SetIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
  // SO_KEEPALIVE alone waits two hours; SIO_KEEPALIVE_VALS sets the time and interval.
  tcp_keepalive values;
  values.onoff = 1;
  values.keepalivetime = kKeepAliveTimeMs;
  values.keepaliveinterval = kKeepAliveIntervalMs;
  DWORD returned = 0;
  WSAIoctl(Sock(socket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
  SetIntOption(socket, SOL_SOCKET, SO_SNDBUF, kSendBufferBytes);
}

// Non-blocking mode (FIONBIO) makes a send take what the buffer has room for, "between 1
// and the requested length", and fail with WSAEWOULDBLOCK when it has none (Microsoft's
// reference of send, winsock2.h, Remarks); select reports the socket writable once it has
// room again, and a receive with nothing to read fails with WSAEWOULDBLOCK as well.
bool SetNonBlocking(SocketHandle socket) {
  u_long on = 1;
  return ioctlsocket(Sock(socket), FIONBIO, &on) == 0;
}

// Windows has no low-water mark for unsent bytes: whatever SO_SNDBUF allows is taken at
// once and sent in order, so with 512 KiB a phone that reads slowly has every later packet,
// clock replies too, wait behind up to half a megabyte of video that our own queue would
// have dropped. What Windows offers instead is the ideal send backlog: the bytes that must
// be outstanding to keep this connection's path full, which it follows as the path's speed
// and delay change (and which is small for a slow phone). Before each packet the send
// buffer is set to that figure, so the system holds about what the link can carry and the
// rest waits in our queue, where inter frames are dropped and clock replies go first. The
// query fails where the system does not know it (Wine): the 512 KiB of TuneConnection stay.
// The figure is asked again before every packet rather than through the change
// notification (SIO_IDEAL_SEND_BACKLOG_CHANGE), which needs an overlapped call of its own
// per connection; the query is a local call and a packet goes out at most every few
// milliseconds. Then select reports the socket writable once the buffer has room.
SocketWait WaitUntilWritable(SocketHandle socket, int milliseconds) {
  ULONG ideal = 0;
  DWORD returned = 0;
  if (WSAIoctl(Sock(socket), SIO_IDEAL_SEND_BACKLOG_QUERY, nullptr, 0, &ideal, sizeof ideal, &returned, nullptr,
               nullptr) == 0 &&
      ideal > 0) {
    SetIntOption(socket, SOL_SOCKET, SO_SNDBUF, static_cast<int>(ideal > INT_MAX ? INT_MAX : ideal));
  }
  return SelectOne(socket, true, milliseconds);
}

// A connection that has ended is reported readable (the receive then returns 0 or fails).
SocketWait WaitUntilReadable(SocketHandle socket, int milliseconds) { return SelectOne(socket, false, milliseconds); }

long SendSome(SocketHandle socket, const uint8_t* data, size_t size) {
  const int sent = send(Sock(socket), reinterpret_cast<const char*>(data), ClampedLength(size), 0);
  return sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : sent;
}

long ReceiveSome(SocketHandle socket, uint8_t* data, size_t size) {
  const int got = recv(Sock(socket), reinterpret_cast<char*>(data), ClampedLength(size), 0);
  return got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : got;
}

// Winsock takes the timeout as a DWORD of milliseconds, not a timeval.
void SetReceiveTimeout(SocketHandle socket, int milliseconds) {
  const DWORD limit = static_cast<DWORD>(milliseconds);
  setsockopt(Sock(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}

void ShutdownSocket(SocketHandle socket) { shutdown(Sock(socket), SD_BOTH); }

void ShutdownSending(SocketHandle socket) { shutdown(Sock(socket), SD_SEND); }

void CloseSocket(SocketHandle socket) { closesocket(Sock(socket)); }

// A blocked recv or a send blocked on a peer that does not read does not return on
// shutdown() (Wine shows both). closesocket would wake the recv but not always the send,
// and it frees the handle value at once, which Windows hands out again quickly: a late
// recv or send of the old reader or writer would then reach the next phone's socket.
// Blocking Winsock calls are I/O requests on the socket's handle, so CancelIoEx ends them
// (WSA_OPERATION_ABORTED); a call made after the shutdown fails at once (WSAESHUTDOWN).
// The handle itself stays ours until ReleaseConnection, whose close is then a reset (a linger
// time of 0, "Graceful Shutdown, Linger Options, and Socket Closure"): a graceful close in the
// background would keep a connection to a phone that has gone active for minutes, and with it
// the port that a restart needs.
void AbortConnection(SocketHandle socket) {
  linger abort;
  abort.l_onoff = 1;
  abort.l_linger = 0;
  setsockopt(Sock(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  shutdown(Sock(socket), SD_BOTH);
  CancelIoEx(reinterpret_cast<HANDLE>(Sock(socket)), nullptr);
}

void ReleaseConnection(SocketHandle socket) { closesocket(Sock(socket)); }

std::string AddressToText(AddressFamily family, const uint8_t* bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  const int af = family == AddressFamily::kIPv4 ? AF_INET : AF_INET6;
  // inet_ntop takes a non-const pointer in older SDKs.
  if (family == AddressFamily::kUnknown || !inet_ntop(af, const_cast<uint8_t*>(bytes), text, sizeof text)) {
    return {};
  }
  return text;
}

SocketHandle ConnectTcp(const std::string& host, uint16_t port, int receiveBuffer) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return kInvalidSocket;
  SocketHandle result = kInvalidSocket;
  for (addrinfo* entry = found; entry && result == kInvalidSocket; entry = entry->ai_next) {
    const SOCKET attempt = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (attempt == INVALID_SOCKET) continue;
    if (receiveBuffer > 0) {
      setsockopt(attempt, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
    }
    if (connect(attempt, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) == 0) {
      result = Handle(attempt);
    } else {
      closesocket(attempt);
    }
  }
  freeaddrinfo(found);
  return result;
}
