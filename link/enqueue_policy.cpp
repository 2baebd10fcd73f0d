// The send queue's policy: what is queued for the phone and what is refused (no phone,
// droppable packets while the queue is over its limits in bytes or in time, inter frames
// before the first keyframe), where each packet joins the queue, and a phone that stops
// reading closed before the queue grows without end.
#include "base/clock.h"
#include "base/log.h"
#include "link/link_server.h"
#include "link/packet.h"

namespace {

// The sound's rate is told from the last block queued; one older than this means that no
// sound is sent any more.
constexpr double kSoundRateHoldSeconds = 0.5;

// What a packet handed to Enqueue is, from its own bytes: a VideoFrame and an AudioBlock
// start their payload with their timestamp, an AudioBlock's frame count follows it.
struct PacketView {
  bool sound = false;
  bool picture = false;
  double timestamp = 0.0;
  uint32_t soundFrames = 0;
};

PacketView ViewPacket(const std::vector<uint8_t>& packet) {
  PacketView view;
  if (packet.size() < kPacketHeaderSize + kVideoFrameHeaderSize) return view;
  const uint8_t* payload = packet.data() + kPacketHeaderSize;
  if (packet[0] == static_cast<uint8_t>(PacketType::VideoFrame)) {
    view.picture = true;
    view.timestamp = ReadF64BE(payload);
  } else if (packet[0] == static_cast<uint8_t>(PacketType::AudioBlock) &&
             packet.size() >= kPacketHeaderSize + kAudioBlockHeaderSize) {
    view.sound = true;
    view.timestamp = ReadF64BE(payload);
    view.soundFrames = ReadU32BE(payload + 8);
  }
  return view;
}

}  // namespace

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
bool LinkServer::EnqueueCopies(const std::vector<uint8_t>* config, const std::vector<uint8_t>& packet, bool droppable,
                               VideoFrameKind frame) {
  const PacketView view = ViewPacket(packet);
  const double now = MonotonicSeconds();
  uint64_t generation;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!client_) return false;
    if (droppable && !HasRoomLocked(now)) {
      // Pictures that have waited this long are worth less than the link's time they would
      // take, once it is this far behind: the next picture is a keyframe instead.
      if (queue_.WaitAge(now) > kDroppableAge && queue_.DropWaitingInterFrames() > 0) client_->keyframeQueued = false;
      return false;
    }
    if (frame == VideoFrameKind::kInterFrame && !client_->keyframeQueued) return false;
    generation = generation_;
    const size_t size = packet.size() + (config ? config->size() : 0);
    if (queue_.Bytes() + size <= kStalledPhoneLimit) {
      if (view.sound) {
        queue_.PushSound(packet, view.timestamp, now);
        if (view.soundFrames > 0) {
          soundBitsPerSecond_ = 8.0 * static_cast<double>(packet.size()) * kAudioSampleRate / view.soundFrames;
          soundQueuedAt_ = now;
        }
      } else if (view.picture || config) {
        queue_.PushVideo(config, packet, view.timestamp, droppable, now);
      } else {
        queue_.PushControl(packet, false);
      }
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

bool LinkServer::HasRoomLocked(double now) const {
  // The wait, not the age since capture: a PC slow to make its pictures has not made the
  // link slow.
  return queue_.Bytes() <= kDroppableLimit && queue_.WaitAge(now) <= kDroppableAge;
}

bool LinkServer::HasRoomForDroppable() const {
  const double now = MonotonicSeconds();
  std::lock_guard<std::mutex> guard(lock_);
  return client_ && HasRoomLocked(now);
}

void LinkServer::EnqueueControl(std::vector<uint8_t> packet, bool atFront) {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!client_) return;
    generation = generation_;
    if (queue_.Bytes() + packet.size() <= kStalledPhoneLimit) {
      queue_.PushControl(std::move(packet), atFront);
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
  return queue_.Bytes();
}

LinkLoad LinkServer::Load() const {
  const double now = MonotonicSeconds();
  std::lock_guard<std::mutex> guard(lock_);
  LinkLoad load;
  if (!client_) return load;
  load.generation = generation_;
  load.rateKnown = sendRate_.Known();
  load.acceptedBitsPerSecond = sendRate_.BitsPerSecond();
  load.queueAge = queue_.Age(now);
  load.waitAge = queue_.WaitAge(now);
  load.queuedBytes = queue_.Bytes();
  if (now - soundQueuedAt_ <= kSoundRateHoldSeconds) load.soundBitsPerSecond = soundBitsPerSecond_;
  return load;
}
