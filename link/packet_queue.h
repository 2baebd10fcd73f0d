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
  // Queues a copy of one VideoFrame packet, a keyframe right behind its VideoConfig packet
  // (config; empty when the parameter sets are not known, and for inter frames). The result
  // is the frame's. An inter frame is droppable; and since a phone that has not yet been
  // given a keyframe cannot decode one, until the first keyframe of a connection is queued
  // its inter frames are refused as well.
  virtual bool EnqueueVideoFrame(const std::vector<uint8_t>& config, const std::vector<uint8_t>& frame,
                                 bool keyframe) = 0;
  // A phone connection is registered.
  virtual bool IsPhoneConnected() const = 0;
  // A droppable packet offered now would be taken (a phone, and the queue under its limit).
  virtual bool HasRoomForDroppable() const = 0;
};
