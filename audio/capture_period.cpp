#include "audio/capture_period.h"

#include "audio/sample_conversion.h"

void CapturePeriod::Reset(const CaptureFormat& format) {
  format_ = format;
  resampler_.Reset(format.rate);
  havePacket_ = false;
  packetTime_ = 0.0;
  packetFrames_ = 0;
}

void CapturePeriod::Take(const CapturedPacket& packet, double now) {
  if (packet.hasPosition) {
    packetTime_ = packet.position;
  } else if (havePacket_) {
    packetTime_ += format_.rate == 0 ? 0.0 : static_cast<double>(packetFrames_) / format_.rate;
  } else {
    // Without a position and with nothing before it, the time of reading is the best there is:
    // continuing from zero would put this sound hours away from the picture.
    packetTime_ = now;
  }
  packetFrames_ = packet.frames;
  havePacket_ = true;
  ConvertPacket(format_, packet, block_);
}

void CapturePeriod::Deliver(const SampleBlockHandler& handler) {
  if (!handler || packetFrames_ == 0) return;
  if (format_.rate == 48000) {
    handler(packetTime_, packetFrames_, block_.data());
    return;
  }
  resampler_.Process(block_.data(), packetFrames_, packetTime_);
  if (resampler_.OutputFrames() > 0) handler(resampler_.OutputTime(), resampler_.OutputFrames(), resampler_.Output());
}
