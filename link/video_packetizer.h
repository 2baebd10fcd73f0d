// Turns the encoder's access units into VideoConfig and VideoFrame packets. Runs on the
// encoder thread; never waits for the network.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/shared_counters.h"
#include "link/packet_queue.h"

struct CodedSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

class VideoPacketizer {
 public:
  // keyframeRequest: the encoder's KeyframeRequest; codedSize: the size the encoder was
  // last opened for (read on the encoder thread, where OnEncodedFrame runs).
  VideoPacketizer(PacketQueue& link, std::atomic<bool>& keyframeRequest, std::function<CodedSize()> codedSize,
                  LinkStats& stats)
      : link_(link), keyframeRequest_(keyframeRequest), codedSize_(std::move(codedSize)), stats_(stats) {}

  // A keyframe with known parameter sets goes out behind a VideoConfig; keyframes and
  // configurations are never dropped. A refused frame while a phone is connected (an inter
  // frame over the queue's limits, or one ahead of the connection's first keyframe) counts
  // as skipped, and so does every inter frame after it, which the phone could not decode
  // without it, until the queue has room again: then the encoder is asked for an IDR
  // picture, with which the phone's decoder resumes, unless a keyframe was queued or asked
  // for less than a second before (by the frames' timestamps). Asking at once would fill a
  // queue that a slow phone keeps over its limit with keyframes, which are never dropped,
  // and a keyframe costs several inter frames of the link's time.
  void OnEncodedFrame(bool keyframe, double timestamp, const std::vector<uint8_t>& accessUnit,
                      const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps);

 private:
  PacketQueue& link_;
  std::atomic<bool>& keyframeRequest_;
  std::function<CodedSize()> codedSize_;
  LinkStats& stats_;
  bool resumeWithKeyframe_ = false;  // a frame was refused; inter frames wait for an IDR
  double lastKeyframe_ = -1e300;     // timestamp of the last keyframe queued or asked for

  void AskForKeyframe(double timestamp);
};

std::vector<uint8_t> BuildVideoConfigPacket(CodedSize size, const std::vector<uint8_t>& sps,
                                            const std::vector<uint8_t>& pps);
std::vector<uint8_t> BuildVideoFramePacket(bool keyframe, double timestamp, const std::vector<uint8_t>& accessUnit);
