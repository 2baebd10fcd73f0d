// The thin socket layer under the link server and the receiver tool: Winsock on Windows,
// BSD sockets elsewhere. Every call reports failure by its result and never throws; the
// callers decide what a failure means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A SOCKET on Windows, a file descriptor elsewhere, widened to one type.
using SocketHandle = uintptr_t;
constexpr SocketHandle kInvalidSocket = ~static_cast<SocketHandle>(0);

enum class AddressFamily { kUnknown, kIPv4, kIPv6 };

// One end of a connection: the family and the address bytes in network order (4 or 16 of
// them are used).
struct SocketAddress {
  AddressFamily family = AddressFamily::kUnknown;
  uint8_t bytes[16] = {};
};

// Winsock 2.2 start-up on Windows; nothing elsewhere. May be called more than once.
void SocketSystemStart();
// The error code of the last failed call on this thread (WSAGetLastError or errno).
int LastSocketError();

// An IPv6 TCP socket, or kInvalidSocket.
SocketHandle OpenTcp6Socket();
// IPV6_V6ONLY off, so that IPv4 peers reach the same socket as IPv4-mapped addresses.
void SetDualStack(SocketHandle socket);
// Refuses to share the port with any other socket, yet lets a restart bind again at once
// (see the platform files for how).
void SetExclusiveBind(SocketHandle socket);
// Binds to address (16 bytes) and port (host order).
bool BindIPv6(SocketHandle socket, const uint8_t address[16], uint16_t port);
// A bind's error code: another socket holds the port (it may let go of it soon).
bool IsPortInUse(int code);
// What a bind's error code means for the user, in words ("in use by another program").
std::string BindRefusal(int code);
// The bound port in host order, 0 when it cannot be read.
uint16_t BoundPort(SocketHandle socket);
bool ListenOn(SocketHandle socket, int backlog);
// Blocks until a connection arrives or the listening socket is closed; fills peer.
SocketHandle AcceptConnection(SocketHandle listenSocket, SocketAddress* peer);
// Closes a listening socket so that a thread blocked in AcceptConnection returns.
void StopListening(SocketHandle listenSocket);

// Low latency and quick detection of a vanished peer: TCP_NODELAY, keep-alive probes after
// 2 s of silence every 1 s, a 512 KiB send buffer, and as few bytes as the system allows
// waiting unsent in it (see the platform files). Results are not examined.
void TuneConnection(SocketHandle socket);

// Puts a connection into non-blocking mode: no send or receive on it can wait, one that
// cannot move a byte now returns kWouldBlock instead. False when the system refused.
bool SetNonBlocking(SocketHandle socket);

enum class SocketWait { kReady, kTimedOut, kFailed };

// Waits at most milliseconds until the connection takes more bytes without putting them
// behind a long backlog of unsent ones: a sender that waits here before it picks what to
// send next keeps the front of its own queue the front of what the peer gets next.
SocketWait WaitUntilWritable(SocketHandle socket, int milliseconds);
// Waits at most milliseconds until a receive would not wait: bytes came, or the
// connection ended.
SocketWait WaitUntilReadable(SocketHandle socket, int milliseconds);

// What SendSome and ReceiveSome return on a non-blocking connection that has no room, or
// no bytes, for now.
constexpr long kWouldBlock = -2;

// One send or receive call: bytes moved; kWouldBlock (see above); otherwise 0 or less when
// the connection closed or failed.
long SendSome(SocketHandle socket, const uint8_t* data, size_t size);
long ReceiveSome(SocketHandle socket, uint8_t* data, size_t size);
// Sends every byte; false on the first failed call.
bool SendAll(SocketHandle socket, const uint8_t* data, size_t size);

// A receive that waits longer than milliseconds fails (0: wait for ever).
void SetReceiveTimeout(SocketHandle socket, int milliseconds);

// Ends both directions (shutdown).
void ShutdownSocket(SocketHandle socket);
// Ends the sending direction only: the peer reads what was sent, then the end of the stream,
// and can answer with its own end.
void ShutdownSending(SocketHandle socket);
void CloseSocket(SocketHandle socket);

// Ends a connection that other threads may be blocked on in a send or receive: they return
// at once with a failure. ReleaseConnection frees what is left once no thread uses the
// socket any more; together they make shutdown plus an abortive close (a reset), so that
// nothing of the connection outlives it, however the peer behaves.
void AbortConnection(SocketHandle socket);
void ReleaseConnection(SocketHandle socket);

// Numeric text of an address (inet_ntop), empty when it cannot be written.
std::string AddressToText(AddressFamily family, const uint8_t* bytes);

// A TCP connection to host (a name or a numeric IPv4 / IPv6 address) and port, trying each
// address the resolver gives; kInvalidSocket when none answers. receiveBuffer above 0 asks
// for that receive buffer before connecting, so that the window offered is small from the
// first segment on.
SocketHandle ConnectTcp(const std::string& host, uint16_t port, int receiveBuffer = 0);
