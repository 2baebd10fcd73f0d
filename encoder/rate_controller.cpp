#include "encoder/rate_controller.h"

#include <algorithm>

#include "encoder/encoder_settings.h"

namespace {

using encoder_settings::kCeilingBitRate;

// The least the picture is asked for, whatever the link: below it a 1080p picture comes out
// as little more than its keyframes.
constexpr double kFloorBitRate = 250000;
// From this wait of a queued packet on, the link is congested (with the PC's own 30-50 ms
// from capture to the queue, a picture is then 0.2 s behind). On a link that limits the
// picture its own keyframes hold the queue for up to about a quarter second
// (encoder_rate.cpp), which is taken for what it is: the target cannot fall below what the
// link carries.
constexpr double kCongestedWait = 0.15;
// On congestion the target takes 0.85 of what the link carries for the picture, as
// congestion-controlled senders take of the measured rate: the rest drains the queue.
constexpr double kShare = 0.85;
// Without a measurement, a congested link still cuts the target this way, at most this often;
// and so does one that stays congested although its measurement says it carries the target:
// pieces that go into the connection's free buffer at once read above the link. Congestion
// that adds up to kPersistentCongestion (calm time takes it off at half the rate) is such.
constexpr double kBlindCutInterval = 0.5;
constexpr double kPersistentCongestion = 0.5;
constexpr double kCalmRelief = 0.5;
constexpr double kLongestLook = 0.2;  // a gap between looks counts as at most this
// Within each half second the target falls at most to this part of what it was at the half
// second's start, whatever one reading says. A link that falls stalls its connection while
// the lost packets are sent again (a few hundred milliseconds on a real bottleneck), and the
// rate measured over the stall reads far under what the link carries from there on: taken
// alone it sent a page of text at 6 Mbit/s to the floor (16 dB) for the whole slow phase.
// Halving each half second still reaches any link's share within seconds.
constexpr double kMostCut = 0.5;
constexpr double kCutInterval = 0.5;
// Calm after congestion before the first step up; after a step that brought the delay back,
// longer (as senders that wait 4 s without congestion do).
constexpr double kCalmBeforeProbe = 2.0;
constexpr double kCalmAfterFailedStep = 4.0;
constexpr double kStepInterval = 1.0;
// A step up raises the target by this part, about 8 % a second as congestion-controlled
// senders climb; every calm step in a row away from the rate the link last held the picture
// to doubles it, up to doubling the target, so that a link that has come back fast is filled
// again within seconds.
constexpr double kFirstStepGrowth = 0.08;
constexpr double kFirstStepAwayGrowth = 0.32;
constexpr double kLargestStepGrowth = 1.0;
// Up to this many times the rate the link last held the picture to (0.85 of what it carried),
// the link is near what it carries and is probed 8 % a step: the connection's own buffers
// hide the first tenths of a second of a queue, so that a link near its capacity looks calm
// until it is well over it. Past that the link has shown it carries more than it did, and
// the steps grow from a third up.
constexpr double kNearLimit = 1.2;
// A step is on trial this long: congestion within it sends the target back below the step.
constexpr double kStepTrial = 2.0;
// A link that carries less than this many times the sound cannot carry it and a picture; one
// that carries this much more again can.
constexpr double kSoundTooMuch = 1.1;
constexpr double kSoundFits = 1.25;
// It is said only once the link has read that low for this long: when a link falls, the
// connection stalls for its lost packets' resending (a few hundred milliseconds on a real
// bottleneck), and the rate measured over that stall reads far under what the link carries
// from there on.
constexpr double kSoundShortFor = 1.5;
// A picture that uses less than half its target (a still screen) shows nothing of what the
// link would carry: it climbs 8 % a step, and never to the ceiling, whose long buffer would
// let the screen's next keyframe hold a slow link for seconds. It still climbs, so that a
// still screen whose target a bad moment of the link cut is sharp again in time; after
// kLongCalm without congestion, which a still screen's keyframe every 7.5 s would have
// shown on a slow link, its steps grow as a moving picture's do.
constexpr double kUsedForStep = 0.5;
constexpr double kLongCalm = 8.0;
// Below this part of the ceiling the link is said to limit the picture.
constexpr double kLimitedBelow = 0.9;

uint32_t Clamped(double bitsPerSecond) {
  return static_cast<uint32_t>(std::max(kFloorBitRate, std::min<double>(kCeilingBitRate, bitsPerSecond)));
}

}  // namespace

RateController::RateController()
    : target_(kCeilingBitRate), probeWait_(kCalmBeforeProbe), growth_(kFirstStepGrowth) {}

void RateController::Restart(double now) {
  *this = RateController();
  gentleStart_ = true;
  lastCongestion_ = now;
  lastStep_ = now;
}

EncoderRate RateController::Update(double now, const LinkReading& link) {
  const double since = lastLook_ > 0 ? std::min(now - lastLook_, kLongestLook) : 0;
  lastLook_ = now;
  if (link.waitAge >= kCongestedWait) {
    congestion_ += since;
  } else {
    congestion_ = std::max(0.0, congestion_ - kCalmRelief * since);
  }
  if (link.waitAge >= kCongestedWait) {
    Lower(now, link);
    lastCongestion_ = now;
  } else {
    Probe(now, link);
  }
  if (link.acceptedBitsPerSecond > 0 && link.soundBitsPerSecond > 0) {
    if (link.acceptedBitsPerSecond < kSoundTooMuch * link.soundBitsPerSecond) {
      soundShort_ += since;
      if (soundShort_ >= kSoundShortFor) soundTooMuch_ = true;
    } else {
      soundShort_ = 0;
    }
    if (link.acceptedBitsPerSecond >= kSoundFits * link.soundBitsPerSecond) soundTooMuch_ = false;
  }
  if (now - lastCongestion_ >= kCalmBeforeProbe) {
    soundTooMuch_ = false;
    soundShort_ = 0;
  }
  // The connection's keyframe alone goes with the short buffer: the encoder then holds only
  // that much ahead, and what it sends from there on is held to the target.
  if (gentleStart_) {
    gentleStart_ = false;
    return StartingRate(target_);
  }
  return SteadyRate(target_);
}

LinkVerdict RateController::Verdict() const {
  if (soundTooMuch_) return LinkVerdict::kCannotCarrySound;
  return target_ < kLimitedBelow * kCeilingBitRate ? LinkVerdict::kLimitsPicture : LinkVerdict::kCarriesAll;
}

void RateController::Lower(double now, const LinkReading& link) {
  double cap = kCeilingBitRate;
  if (link.acceptedBitsPerSecond > 0) {
    // Never below what the link carries once the sound has had its share: a queue aged by
    // one large frame on a fast link lowers nothing.
    cap = kShare * (link.acceptedBitsPerSecond - link.soundBitsPerSecond);
  }
  const bool blind = link.acceptedBitsPerSecond <= 0 || congestion_ >= kPersistentCongestion;
  if (blind && now - lastBlindCut_ >= kBlindCutInterval) {
    lastBlindCut_ = now;
    congestion_ = 0;
    cap = std::min<double>(cap, kShare * target_);
  } else if (link.acceptedBitsPerSecond <= 0) {
    return;
  }
  const bool stepFailed = stepBase_ != 0 && now - lastStep_ < kStepTrial;
  if (stepFailed) {
    cap = std::min<double>(cap, stepBase_);
    probeWait_ = kCalmAfterFailedStep;
  } else if (now - lastCongestion_ >= kCalmBeforeProbe) {
    probeWait_ = kCalmBeforeProbe;
  }
  stepBase_ = 0;
  growth_ = kFirstStepGrowth;
  if (now - cutFrom_ >= kCutInterval) {
    cutFrom_ = now;
    cutBase_ = target_;
  }
  cap = std::max(cap, kMostCut * cutBase_);
  target_ = std::min(target_, Clamped(cap));
  heldTo_ = target_;
}

void RateController::Probe(double now, const LinkReading& link) {
  if (stepBase_ != 0 && now - lastStep_ >= kStepTrial) stepBase_ = 0;
  if (target_ >= kCeilingBitRate) return;
  if (now - lastCongestion_ < probeWait_ || now - lastStep_ < kStepInterval) return;
  const bool used = link.pictureBitsPerSecond >= kUsedForStep * target_;
  const double stillCeiling = kLimitedBelow * kCeilingBitRate;
  if (!used && target_ >= stillCeiling) return;
  const bool roomy = used ? target_ >= kNearLimit * heldTo_ : now - lastCongestion_ >= kLongCalm;
  const bool away = roomy && lastStep_ > lastCongestion_;
  growth_ = away ? std::max(kFirstStepAwayGrowth, std::min(growth_ * 2, kLargestStepGrowth)) : kFirstStepGrowth;
  stepBase_ = target_;
  lastStep_ = now;
  const double next = target_ * (1 + growth_);
  target_ = Clamped(used ? next : std::min(next, stillCeiling));
}
