#include "link/peer_text.h"

namespace {

constexpr size_t kMappedPrefixZeros = 10;
constexpr size_t kMappedIPv4Offset = 12;

bool IsIPv4Mapped(const uint8_t* bytes) {
  for (size_t i = 0; i < kMappedPrefixZeros; ++i) {
    if (bytes[i] != 0) return false;
  }
  return bytes[10] == 0xff && bytes[11] == 0xff;
}

}  // namespace

std::string PeerText(const SocketAddress& peer) {
  std::string text;
  if (peer.family == AddressFamily::kIPv6 && IsIPv4Mapped(peer.bytes)) {
    text = AddressToText(AddressFamily::kIPv4, peer.bytes + kMappedIPv4Offset);
  } else {
    text = AddressToText(peer.family, peer.bytes);
  }
  return text.empty() ? "phone" : text;
}
