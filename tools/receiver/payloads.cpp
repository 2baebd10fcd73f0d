#include "tools/receiver/payloads.h"

#include "link/packet.h"

// VideoConfig (type 4), n = SPS size, m = PPS size; the whole payload must be 12 + n + m:
//
//   0              4               8          10       10+n       12+n
//   +--------------+---------------+----------+--------+----------+--------+
//   | width u32 BE | height u32 BE | n u16 BE | SPS    | m u16 BE | PPS    |
//   +--------------+---------------+----------+--------+----------+--------+
bool ParseVideoConfig(const std::vector<uint8_t>& payload, VideoConfigPayload& out) {
  if (payload.size() < kVideoConfigFixedSize) return false;
  out.width = ReadU32BE(payload.data());
  out.height = ReadU32BE(payload.data() + 4);
  out.spsSize = ReadU16BE(payload.data() + 8);
  if (payload.size() < kVideoConfigFixedSize + out.spsSize) return false;
  out.sps = payload.data() + 10;
  out.ppsSize = ReadU16BE(payload.data() + 10 + out.spsSize);
  out.pps = payload.data() + 12 + out.spsSize;
  return payload.size() == kVideoConfigFixedSize + out.spsSize + out.ppsSize;
}

// VideoFrame (type 5):
//
//   0                       8            9
//   +-----------------------+------------+----------------------------------+
//   | timestamp, double BE  | keyframe   | access unit (u32 BE length-      |
//   |                       | 0 or 1     | prefixed NAL units)              |
//   +-----------------------+------------+----------------------------------+
bool ParseVideoFrame(const std::vector<uint8_t>& payload, VideoFramePayload& out) {
  if (payload.size() < kVideoFrameHeaderSize || payload[8] > 1) return false;
  out.timestamp = ReadF64BE(payload.data());
  out.keyframe = payload[8] == 1;
  out.accessUnit = payload.data() + kVideoFrameHeaderSize;
  out.accessUnitSize = payload.size() - kVideoFrameHeaderSize;
  return true;
}

// AudioBlock (type 6); the payload must be exactly 13 + 8 x n bytes:
//
//   0                       8               12         13
//   +-----------------------+---------------+----------+---------------------------+
//   | timestamp, double BE  | n, u32 BE     | 2        | n x (left, right) f32 LE  |
//   +-----------------------+---------------+----------+---------------------------+
bool ParseAudioBlock(const std::vector<uint8_t>& payload, AudioBlockPayload& out) {
  if (payload.size() < kAudioBlockHeaderSize || payload[12] != kAudioChannels) return false;
  out.timestamp = ReadF64BE(payload.data());
  out.frames = ReadU32BE(payload.data() + 8);
  out.samples = payload.data() + kAudioBlockHeaderSize;
  return payload.size() - kAudioBlockHeaderSize == static_cast<uint64_t>(out.frames) * 8;
}

// ClockReply (type 3), exactly 16 bytes:
//
//   0                          8                          16
//   +--------------------------+--------------------------+
//   | phoneTime (ours, echoed) | pcTime, double BE        |
//   +--------------------------+--------------------------+
bool ParseClockReply(const std::vector<uint8_t>& payload, ClockReplyPayload& out) {
  if (payload.size() != kClockReplySize) return false;
  out.phoneTime = ReadF64BE(payload.data());
  out.pcTime = ReadF64BE(payload.data() + 8);
  return true;
}
