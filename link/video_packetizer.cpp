#include "link/video_packetizer.h"

#include "link/packet.h"

namespace {

// Keyframes asked for after refused frames are at least this far apart.
constexpr double kKeyframeRequestSpacing = 1.0;

}  // namespace

// VideoConfig (type 4) payload, n = SPS size, m = PPS size:
//
//   0              4               8          10       10+n       12+n
//   +--------------+---------------+----------+--------+----------+--------+
//   | codedWidth   | codedHeight   | n, u16   | SPS    | m, u16   | PPS    |
//   | u32 BE       | u32 BE        | BE       | n bytes| BE       | m bytes|
//   +--------------+---------------+----------+--------+----------+--------+
//   the parameter sets without start code or length prefix
std::vector<uint8_t> BuildVideoConfigPacket(CodedSize size, const std::vector<uint8_t>& sps,
                                            const std::vector<uint8_t>& pps) {
  std::vector<uint8_t> payload;
  payload.reserve(kVideoConfigFixedSize + sps.size() + pps.size());
  AppendU32BE(payload, size.width);
  AppendU32BE(payload, size.height);
  // Parameter sets are a few dozen bytes; the field holds the low 16 bits of the size.
  AppendU16BE(payload, static_cast<uint16_t>(sps.size()));
  payload.insert(payload.end(), sps.begin(), sps.end());
  AppendU16BE(payload, static_cast<uint16_t>(pps.size()));
  payload.insert(payload.end(), pps.begin(), pps.end());
  return MakePacket(PacketType::VideoConfig, payload);
}

// VideoFrame (type 5), built in place behind its 5-byte header:
//
//   0                          8            9
//   +--------------------------+------------+-------------------------------------+
//   | timestamp, double BE     | keyframe:  | access unit: NAL units, each behind |
//   | (MonotonicSeconds)       | 1 IDR, 0   | its u32 BE length, no start codes   |
//   |                          | otherwise  |                                     |
//   +--------------------------+------------+-------------------------------------+
std::vector<uint8_t> BuildVideoFramePacket(bool keyframe, double timestamp, const std::vector<uint8_t>& accessUnit) {
  std::vector<uint8_t> packet;
  packet.reserve(kPacketHeaderSize + kVideoFrameHeaderSize + accessUnit.size());
  AppendU8(packet, static_cast<uint8_t>(PacketType::VideoFrame));
  AppendU32BE(packet, static_cast<uint32_t>(kVideoFrameHeaderSize + accessUnit.size()));
  AppendF64BE(packet, timestamp);
  AppendU8(packet, keyframe ? 1 : 0);
  packet.insert(packet.end(), accessUnit.begin(), accessUnit.end());
  return packet;
}

void VideoPacketizer::OnEncodedFrame(bool keyframe, double timestamp, const std::vector<uint8_t>& accessUnit,
                                     const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps) {
  std::vector<uint8_t> config;
  if (keyframe && !sps.empty() && !pps.empty()) {
    const CodedSize size = codedSize_ ? codedSize_() : CodedSize{};
    config = BuildVideoConfigPacket(size, sps, pps);
  }
  if (!keyframe && resumeWithKeyframe_) {
    if (!link_.IsPhoneConnected()) return;
    stats_.skipped.fetch_add(1);
    AskForKeyframe(timestamp);
    return;
  }
  if (link_.EnqueueVideoFrame(config, BuildVideoFramePacket(keyframe, timestamp, accessUnit), keyframe)) {
    stats_.sent.fetch_add(1);
    if (keyframe) {
      resumeWithKeyframe_ = false;
      lastKeyframe_ = timestamp;
    }
  } else if (link_.IsPhoneConnected()) {
    stats_.skipped.fetch_add(1);
    resumeWithKeyframe_ = true;
    AskForKeyframe(timestamp);
  }
}

void VideoPacketizer::AskForKeyframe(double timestamp) {
  if (!link_.HasRoomForDroppable() || timestamp - lastKeyframe_ < kKeyframeRequestSpacing) return;
  keyframeRequest_.exchange(true);
  lastKeyframe_ = timestamp;
}
