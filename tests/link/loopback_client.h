// A bare phone for the server tests: a loopback connection that sends and reads packets.
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include "link/packet.h"
#include "link/packet_reader.h"
#include "link/socket.h"

class LoopbackClient {
 public:
  // Receives give up after timeoutMs so that a faulty server fails a test instead of
  // hanging it.
  explicit LoopbackClient(uint16_t port, const char* host = "127.0.0.1", int timeoutMs = 10000)
      : socket_(ConnectTcp(host, port)) {
    if (socket_ != kInvalidSocket) SetReceiveTimeout(socket_, timeoutMs);
  }
  ~LoopbackClient() { Close(); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool connected() const { return socket_ != kInvalidSocket; }
  SocketHandle socket() const { return socket_; }

  void Close() {
    if (socket_ != kInvalidSocket) CloseSocket(socket_);
    socket_ = kInvalidSocket;
  }
  // Ends the connection with a reset instead of a close: a zero linger time makes the
  // close discard what is unsent and send RST.
  void Reset() {
    if (socket_ == kInvalidSocket) return;
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
#ifdef _WIN32
    setsockopt(static_cast<SOCKET>(socket_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
               sizeof abort);
#else
    setsockopt(static_cast<int>(socket_), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
#endif
    Close();
  }
  bool SendBytes(const std::vector<uint8_t>& bytes) { return SendAll(socket_, bytes.data(), bytes.size()); }
  bool Send(PacketType type, const std::vector<uint8_t>& payload) { return SendBytes(MakePacket(type, payload)); }
  bool SendText(PacketType type, const std::string& text) {
    return Send(type, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // False when the stream ended or the receive timed out.
  bool Read(uint8_t& type, std::vector<uint8_t>& payload) {
    const SocketHandle s = socket_;
    const ReceiveFunction receive = [s](uint8_t* data, size_t size) { return ReceiveSome(s, data, size); };
    return ReadPacket(receive, 1u << 30, type, payload) == PacketReadResult::kPacket;
  }

 private:
  SocketHandle socket_;
};
