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
  const double previous = packetTime_;
  if (packet.hasPosition) {
    packetTime_ = packet.position;
  } else if (havePacket_) {
    packetTime_ += Seconds(packetFrames_);
  } else {
    // Without a position and with nothing before it, the time of reading is the best there is
    // (continuing from zero would put this sound hours away from the picture), less the
    // packet's length: all of it had been played by the time it could be read.
    packetTime_ = now - Seconds(packet.frames);
  }
  // Block dates never go back, whatever the system's positions do after a packet dated by
  // the fallback (a first packet read late, then a position): the phone lays blocks out in
  // the order of their dates.
  if (havePacket_ && packetTime_ <= previous) packetTime_ = previous + kDateOrderStepSeconds;
  packetFrames_ = packet.frames;
  havePacket_ = true;
  ConvertPacket(format_, packet, block_);
}

double CapturePeriod::Seconds(uint32_t frames) const {
  return format_.rate == 0 ? 0.0 : static_cast<double>(frames) / format_.rate;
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
