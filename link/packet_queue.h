// Where the media packetizers put their packets: the link server in the program, a fake in
// tests.
#pragma once

#include <cstdint>
#include <vector>

class PacketQueue {
 public:
  virtual ~PacketQueue() = default;
  // Queues a copy of one whole framed packet; false when refused (no phone, or a droppable
  // packet while the queue is over its limit).
  virtual bool Enqueue(const std::vector<uint8_t>& packet, bool droppable) = 0;
  // A phone connection is registered.
  virtual bool IsPhoneConnected() const = 0;
};
