// The send queue's policy: what is queued for the phone and what is refused (no phone,
// droppable packets over the limit, inter frames before the first keyframe), clock replies
// at the front, and a phone that stops reading closed before the queue grows without end.
#include "base/log.h"
#include "link/link_server.h"

bool LinkServer::Enqueue(const std::vector<uint8_t>& packet, bool droppable) {
  return EnqueueCopies(nullptr, packet, droppable, VideoFrameKind::kNone);
}

bool LinkServer::EnqueueVideoFrame(const std::vector<uint8_t>& config, const std::vector<uint8_t>& frame,
                                   bool keyframe) {
  if (!keyframe) return EnqueueCopies(nullptr, frame, true, VideoFrameKind::kInterFrame);
  return EnqueueCopies(config.empty() ? nullptr : &config, frame, false, VideoFrameKind::kKeyframe);
}

// The keyframe test sits under the same lock as the queueing: the encoder may have made a
// frame before a new phone's keyframe request reached it, and that frame must not slip in
// between the accept and the keyframe. A keyframe and its configuration go in together, so
// a phone that connects between the two never gets the keyframe alone.
bool LinkServer::EnqueueCopies(const std::vector<uint8_t>* ahead, const std::vector<uint8_t>& packet, bool droppable,
                               VideoFrameKind frame) {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!client_ || (droppable && queuedBytes_ > kDroppableLimit)) return false;
    if (frame == VideoFrameKind::kInterFrame && !client_->keyframeQueued) return false;
    generation = generation_;
    const size_t size = packet.size() + (ahead ? ahead->size() : 0);
    if (queuedBytes_ + size <= kStalledPhoneLimit) {
      queuedBytes_ += size;
      if (ahead) sendQueue_.push_back(*ahead);
      sendQueue_.push_back(packet);
      if (frame == VideoFrameKind::kKeyframe) client_->keyframeQueued = true;
      generation = 0;
    }
  }
  if (generation != 0) {
    CloseStalledPhone(generation);
    return false;
  }
  wakeEvent_.Signal();
  return true;
}

bool LinkServer::HasRoomForDroppable() const {
  std::lock_guard<std::mutex> guard(lock_);
  return client_ && queuedBytes_ <= kDroppableLimit;
}

void LinkServer::EnqueueControl(std::vector<uint8_t> packet, bool atFront) {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!client_) return;
    generation = generation_;
    if (queuedBytes_ + packet.size() <= kStalledPhoneLimit) {
      queuedBytes_ += packet.size();
      if (atFront) {
        sendQueue_.push_front(std::move(packet));
      } else {
        sendQueue_.push_back(std::move(packet));
      }
      generation = 0;
    }
  }
  if (generation != 0) {
    CloseStalledPhone(generation);
    return;
  }
  wakeEvent_.Signal();
}

// Generations start at 1, so 0 above means "queued".
void LinkServer::CloseStalledPhone(uint64_t generation) {
  Log("phone stopped reading, closing the link");
  Disconnect(generation);
}

uint64_t LinkServer::QueuedBytes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return queuedBytes_;
}
