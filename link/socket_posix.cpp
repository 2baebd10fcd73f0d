#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "link/socket.h"
#include "link/socket_peer_address.h"

namespace {

constexpr int kKeepAliveIdleSeconds = 2;
constexpr int kKeepAliveIntervalSeconds = 1;
constexpr int kSendBufferBytes = 524288;
// The kernel keeps at most about this many bytes that are not yet on the wire; the rest of
// the send buffer holds only what is in flight. Without it a phone that reads slowly lets
// the buffer fill with up to twice kSendBufferBytes of video, which every later packet, a
// clock reply too, has to wait behind, while our own queue, which drops inter frames and
// puts clock replies first, stays empty.
constexpr int kUnsentLowWaterBytes = 16 * 1024;

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

SocketHandle Handle(int fd) { return fd < 0 ? kInvalidSocket : static_cast<SocketHandle>(fd); }

void SetIntOption(SocketHandle socket, int level, int name, int value) {
  setsockopt(Fd(socket), level, name, &value, sizeof value);
}

// poll on the one descriptor; seen gets what it reported.
SocketWait PollOne(SocketHandle socket, short events, int milliseconds, short& seen) {
  pollfd entry{};
  entry.fd = Fd(socket);
  entry.events = events;
  const int ready = poll(&entry, 1, milliseconds);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return SocketWait::kTimedOut;
  if (ready < 0) return SocketWait::kFailed;
  seen = entry.revents;
  return SocketWait::kReady;
}

}  // namespace

void SocketSystemStart() {}

int LastSocketError() { return errno; }

SocketHandle OpenTcp6Socket() { return Handle(socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP)); }

void SetDualStack(SocketHandle socket) { SetIntOption(socket, IPPROTO_IPV6, IPV6_V6ONLY, 0); }

// Linux never lets two sockets listen on one port, whatever their options. SO_REUSEADDR only
// lets a bind pass the connections of an earlier run that are still closing (TIME_WAIT, which
// lasts a minute on the side that closed first, the link's at a stop): without it a restart
// within that minute found the port taken (socket(7)).
void SetExclusiveBind(SocketHandle socket) { SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1); }

bool BindIPv6(SocketHandle socket, const uint8_t address[16], uint16_t port) {
  sockaddr_in6 where{};
  where.sin6_family = AF_INET6;
  where.sin6_port = htons(port);
  std::memcpy(&where.sin6_addr, address, 16);
  return bind(Fd(socket), reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
}

uint16_t BoundPort(SocketHandle socket) {
  sockaddr_storage where{};
  socklen_t length = sizeof where;
  if (getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&where), &length) != 0) return 0;
  if (where.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&where)->sin6_port);
  if (where.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&where)->sin_port);
  return 0;
}

bool IsPortInUse(int code) { return code == EADDRINUSE; }

std::string BindRefusal(int code) {
  switch (code) {
    case EADDRINUSE:
      return "in use by another program";
    case EACCES:
      return "reserved for programs with privileges (ports below 1024)";
    case EADDRNOTAVAIL:
      return "not an address of this PC";
    default:
      return std::strerror(code);
  }
}

bool ListenOn(SocketHandle socket, int backlog) { return listen(Fd(socket), backlog) == 0; }

SocketHandle AcceptConnection(SocketHandle listenSocket, SocketAddress* peer) {
  sockaddr_storage where{};
  socklen_t length = sizeof where;
  const int fd = accept(Fd(listenSocket), reinterpret_cast<sockaddr*>(&where), &length);
  if (fd < 0) return kInvalidSocket;
  if (peer) *peer = PeerAddressFrom(where);
  return Handle(fd);
}

// close() alone does not wake a thread blocked in accept() on Linux; shutdown() does.
void StopListening(SocketHandle listenSocket) {
  shutdown(Fd(listenSocket), SHUT_RDWR);
  close(Fd(listenSocket));
}

void TuneConnection(SocketHandle socket) {
  SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
  SetIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetIntOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  SetIntOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
  SetIntOption(socket, SOL_SOCKET, SO_SNDBUF, kSendBufferBytes);
  SetIntOption(socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, kUnsentLowWaterBytes);
}

bool SetNonBlocking(SocketHandle socket) {
  const int flags = fcntl(Fd(socket), F_GETFL, 0);
  return flags >= 0 && fcntl(Fd(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

// With TCP_NOTSENT_LOWAT, poll reports POLLOUT only once the unsent bytes have fallen
// below the low-water mark (below half of it, in fact), and a blocking send of more waits
// at the mark too. A connection ended by AbortConnection reports POLLOUT or POLLHUP at
// once, so the next send or this result ends the writer's use of it.
SocketWait WaitUntilWritable(SocketHandle socket, int milliseconds) {
  short seen = 0;
  const SocketWait wait = PollOne(socket, POLLOUT, milliseconds, seen);
  return wait == SocketWait::kReady && !(seen & POLLOUT) ? SocketWait::kFailed : wait;
}

// An ended connection reports POLLIN or POLLHUP at once; the receive then tells which.
SocketWait WaitUntilReadable(SocketHandle socket, int milliseconds) {
  short seen = 0;
  const SocketWait wait = PollOne(socket, POLLIN, milliseconds, seen);
  return wait == SocketWait::kReady && (seen & POLLNVAL) ? SocketWait::kFailed : wait;
}

namespace {

// EAGAIN and EWOULDBLOCK may be the same value or two (POSIX allows either).
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

// MSG_NOSIGNAL: a peer that has gone must fail the call, not raise SIGPIPE in the process.
long SendSome(SocketHandle socket, const uint8_t* data, size_t size) {
  long sent;
  do {
    sent = static_cast<long>(send(Fd(socket), data, size, MSG_NOSIGNAL));
  } while (sent < 0 && errno == EINTR);
  return sent < 0 && WouldBlock(errno) ? kWouldBlock : sent;
}

// A receive timeout (SetReceiveTimeout) ends a blocking receive with EAGAIN as well.
long ReceiveSome(SocketHandle socket, uint8_t* data, size_t size) {
  long got;
  do {
    got = static_cast<long>(recv(Fd(socket), data, size, 0));
  } while (got < 0 && errno == EINTR);
  return got < 0 && WouldBlock(errno) ? kWouldBlock : got;
}

void SetReceiveTimeout(SocketHandle socket, int milliseconds) {
  timeval limit{};
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  setsockopt(Fd(socket), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

void ShutdownSocket(SocketHandle socket) { shutdown(Fd(socket), SHUT_RDWR); }

void ShutdownSending(SocketHandle socket) { shutdown(Fd(socket), SHUT_WR); }

void CloseSocket(SocketHandle socket) { close(Fd(socket)); }

// shutdown() wakes blocked calls; the descriptor stays ours until ReleaseConnection, so no
// late call can reach a descriptor number the system has handed out again. A linger time of 0
// makes that close a reset, so no unsent bytes keep a phone that has gone in FIN_WAIT.
void AbortConnection(SocketHandle socket) {
  linger abort{};
  abort.l_onoff = 1;
  abort.l_linger = 0;
  setsockopt(Fd(socket), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  shutdown(Fd(socket), SHUT_RDWR);
}

void ReleaseConnection(SocketHandle socket) { close(Fd(socket)); }

std::string AddressToText(AddressFamily family, const uint8_t* bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  const int af = family == AddressFamily::kIPv4 ? AF_INET : AF_INET6;
  if (family == AddressFamily::kUnknown || !inet_ntop(af, bytes, text, sizeof text)) return {};
  return text;
}

SocketHandle ConnectTcp(const std::string& host, uint16_t port, int receiveBuffer) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return kInvalidSocket;
  SocketHandle result = kInvalidSocket;
  for (addrinfo* entry = found; entry && result == kInvalidSocket; entry = entry->ai_next) {
    const int fd = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (fd < 0) continue;
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) {
      result = Handle(fd);
    } else {
      close(fd);
    }
  }
  freeaddrinfo(found);
  return result;
}
