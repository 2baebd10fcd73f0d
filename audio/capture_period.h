// The state of one capture period between the device's packets and the block handler: the
// time of each packet, its conversion to stereo float and, for devices not at 48 kHz, the
// resampling. Its buffers are kept across packets and periods, so a steady stream allocates
// nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/linear_resampler.h"
#include "audio/sound_device.h"
#include "base/pipeline_types.h"

class CapturePeriod {
 public:
  // A fresh period of format: no previous packet, a fresh resampler.
  void Reset(const CaptureFormat& format);

  // Times and converts one lent packet; now is the clock when it was taken. The packet may be
  // released once this returns.
  void Take(const CapturedPacket& packet, double now);
  // Hands the last packet taken to handler as 48 kHz blocks (nothing when it holds no frame).
  void Deliver(const SampleBlockHandler& handler);

  double PacketTime() const { return packetTime_; }

 private:
  double Seconds(uint32_t frames) const;

  CaptureFormat format_;
  std::vector<float> block_;
  LinearResampler resampler_;
  bool havePacket_ = false;
  double packetTime_ = 0.0;
  uint32_t packetFrames_ = 0;
};
