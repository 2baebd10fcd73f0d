// The layouts of the packets the PC sends, read back. Each parser is false when the
// payload does not have its type's exact layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct VideoConfigPayload {
  uint32_t width = 0;
  uint32_t height = 0;
  const uint8_t* sps = nullptr;
  size_t spsSize = 0;
  const uint8_t* pps = nullptr;
  size_t ppsSize = 0;
};

struct VideoFramePayload {
  double timestamp = 0;
  bool keyframe = false;
  const uint8_t* accessUnit = nullptr;
  size_t accessUnitSize = 0;
};

struct AudioBlockPayload {
  double timestamp = 0;
  uint32_t frames = 0;
  const uint8_t* samples = nullptr;  // frames x 8 bytes
};

struct ClockReplyPayload {
  double phoneTime = 0;
  double pcTime = 0;
};

bool ParseVideoConfig(const std::vector<uint8_t>& payload, VideoConfigPayload& out);
bool ParseVideoFrame(const std::vector<uint8_t>& payload, VideoFramePayload& out);
bool ParseAudioBlock(const std::vector<uint8_t>& payload, AudioBlockPayload& out);
bool ParseClockReply(const std::vector<uint8_t>& payload, ClockReplyPayload& out);
