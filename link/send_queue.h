// What waits to be sent to the phone: whole framed packets in the order the writer takes
// them, with their bytes, the age of the oldest picture or sound among them, and how long
// the one that has waited longest has waited here.
//
// The order: clock replies at the front; Info and commands in the order they came, behind
// what was queued before them; sound ahead of every picture packet that waits, so that a
// keyframe never holds up the sound, each stream in its own order; a VideoConfig always
// right before its keyframe, nothing between them. The phone can tell the streams apart
// by their timestamps, not by where one stands against the other.
//
// Not locked: the link server holds its lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class SendQueue {
 public:
  // Info and commands at the back; a clock reply at the front.
  void PushControl(std::vector<uint8_t> packet, bool atFront);
  // An AudioBlock stamped timestamp, queued at queuedAt: behind the sound that waits, ahead
  // of every picture packet that waits.
  void PushSound(std::vector<uint8_t> packet, double timestamp, double queuedAt);
  // A VideoFrame at the back, a keyframe behind its VideoConfig when config is given. An
  // inter frame may be dropped while it waits (DropWaitingInterFrames).
  void PushVideo(const std::vector<uint8_t>* config, std::vector<uint8_t> frame, double timestamp, bool interFrame,
                 double queuedAt);

  // Nothing waits (the packet being sent does not count).
  bool Empty() const { return ahead_.empty() && behind_.empty(); }
  // Moves the next packet into out, where it counts as being sent until Sent; false when
  // nothing waits. A packet still being sent counts on until Sent.
  bool Pop(std::vector<uint8_t>& out);
  // The packet taken last has gone out whole.
  void Sent();
  // Every packet, and the one being sent, is forgotten.
  void Clear();
  // Forgets every inter frame that waits (not the one being sent); the count of them. What
  // comes after them in the stream cannot be decoded without them: the caller sees to it
  // that the next picture queued is a keyframe.
  size_t DropWaitingInterFrames();

  // Bytes of the waiting packets and of the one being sent.
  uint64_t Bytes() const { return bytes_; }
  // now minus the timestamp of the oldest picture or sound packet waiting or being sent; 0
  // when there is none.
  double Age(double now) const;
  // now minus when the picture or sound packet that has waited longest (or is being sent)
  // was queued; 0 when there is none. Unlike Age, without the time from capture to the
  // queue: the link's own doing.
  double WaitAge(double now) const;

 private:
  enum class Kind { kControl, kSound, kConfig, kKeyframe, kInterFrame };
  struct Entry {
    std::vector<uint8_t> bytes;
    Kind kind;
    double timestamp;  // a VideoConfig carries its keyframe's
    double queuedAt;
  };
  // The oldest of the field over what waits and is being sent.
  double Oldest(double Entry::*field, double sending) const;

  void Take(std::deque<Entry>& from, std::vector<uint8_t>& out);
  // Keeps the front of behind_ a picture packet.
  void MoveControlAhead();

  // Everything up to the first picture packet: control packets and sound. Sound always
  // joins here, so no sound ever waits behind a picture.
  std::deque<Entry> ahead_;
  // From the first picture packet on: picture packets and the control packets queued
  // behind them. Its front is always a picture packet; control packets that reach the
  // front move to ahead_.
  std::deque<Entry> behind_;
  // A VideoConfig went out last: its keyframe, at the front of behind_, goes next.
  bool keyframeNext_ = false;
  uint64_t bytes_ = 0;
  size_t sendingBytes_ = 0;
  bool sendingMedia_ = false;
  double sendingTimestamp_ = 0.0;
  double sendingQueuedAt_ = 0.0;
};
