// A scripted stand-in for the link server's queue: records what is offered and accepts
// or refuses by the same rules (no phone: refuse all; over the limit: refuse droppable).
#pragma once

#include <vector>

#include "link/packet_queue.h"

struct OfferedPacket {
  std::vector<uint8_t> bytes;
  bool droppable;
  bool accepted;
};

class FakePacketQueue : public PacketQueue {
 public:
  bool connected = true;
  bool overLimit = false;
  std::vector<OfferedPacket> offered;

  bool Enqueue(const std::vector<uint8_t>& packet, bool droppable) override {
    const bool accepted = connected && !(droppable && overLimit);
    offered.push_back({packet, droppable, accepted});
    return accepted;
  }
  bool IsPhoneConnected() const override { return connected; }
};
