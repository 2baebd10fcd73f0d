// A scripted stand-in for the link server's queue: records what is offered and accepts
// or refuses by the same rules (no phone: refuse all; over the limit: refuse droppable;
// an inter frame before the connection's first keyframe: refuse).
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
  bool keyframeQueued = false;  // false again when a test plays a new connection
  std::vector<OfferedPacket> offered;

  bool Enqueue(const std::vector<uint8_t>& packet, bool droppable) override {
    const bool accepted = connected && !(droppable && overLimit);
    offered.push_back({packet, droppable, accepted});
    return accepted;
  }
  bool EnqueueVideoFrame(const std::vector<uint8_t>& config, const std::vector<uint8_t>& frame,
                         bool keyframe) override {
    if (!keyframe && !keyframeQueued) {
      offered.push_back({frame, true, false});
      return false;
    }
    if (!config.empty()) Enqueue(config, false);
    const bool accepted = Enqueue(frame, !keyframe);
    if (keyframe && accepted) keyframeQueued = true;
    return accepted;
  }
  bool IsPhoneConnected() const override { return connected; }
  bool HasRoomForDroppable() const override { return connected && !overLimit; }
};
