#include "tools/receiver/payloads.h"

#include "link/packet.h"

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

bool ParseVideoFrame(const std::vector<uint8_t>& payload, VideoFramePayload& out) {
  if (payload.size() < kVideoFrameHeaderSize || payload[8] > 1) return false;
  out.timestamp = ReadF64BE(payload.data());
  out.keyframe = payload[8] == 1;
  out.accessUnit = payload.data() + kVideoFrameHeaderSize;
  out.accessUnitSize = payload.size() - kVideoFrameHeaderSize;
  return true;
}

bool ParseAudioBlock(const std::vector<uint8_t>& payload, AudioBlockPayload& out) {
  if (payload.size() < kAudioBlockHeaderSize || payload[12] != kAudioChannels) return false;
  out.timestamp = ReadF64BE(payload.data());
  out.frames = ReadU32BE(payload.data() + 8);
  out.samples = payload.data() + kAudioBlockHeaderSize;
  return payload.size() - kAudioBlockHeaderSize == static_cast<uint64_t>(out.frames) * 8;
}

bool ParseClockReply(const std::vector<uint8_t>& payload, ClockReplyPayload& out) {
  if (payload.size() != kClockReplySize) return false;
  out.phoneTime = ReadF64BE(payload.data());
  out.pcTime = ReadF64BE(payload.data() + 8);
  return true;
}
