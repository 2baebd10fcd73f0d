#include "link/socket.h"

bool SendAll(SocketHandle socket, const uint8_t* data, size_t size) {
  while (size > 0) {
    const long sent = SendSome(socket, data, size);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}
