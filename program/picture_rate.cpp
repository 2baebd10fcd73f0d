#include "program/picture_rate.h"

#include <cmath>

#include "base/log.h"
#include "window/link_notice.h"

namespace {

// While the link limits the picture, its rate is logged at most this often; a change of what
// the link allows is logged at once.
constexpr double kRateLogInterval = 5.0;
constexpr double kMadeWindow = 1.0;  // seconds of access units the picture's own rate counts

}  // namespace

EncoderRate PictureRate::Follow(const LinkLoad& load, double now) {
  if (load.generation != generation_) {
    generation_ = load.generation;
    controller_.Restart(now);
  }
  while (madeCount_ > 0 && made_[madeFirst_].at < now - kMadeWindow) {
    madeBytes_ -= made_[madeFirst_].bytes;
    madeFirst_ = (madeFirst_ + 1) % kMadeSlots;
    --madeCount_;
  }
  // The link's rate is what it took while packets waited: trusted only once it has waited
  // long enough to measure it.
  const double accepted = load.rateKnown ? load.acceptedBitsPerSecond : 0;
  const EncoderRate rate = controller_.Update(
      now, LinkReading{load.waitAge, accepted, load.soundBitsPerSecond, static_cast<double>(madeBytes_) * 8});
  target_.store(controller_.Target());
  verdict_.store(controller_.Verdict());
  Say(now);
  return rate;
}

void PictureRate::Made(size_t bytes, double now) {
  if (madeCount_ == kMadeSlots) {  // more than the ring holds in a second: the oldest goes
    madeBytes_ -= made_[madeFirst_].bytes;
    madeFirst_ = (madeFirst_ + 1) % kMadeSlots;
    --madeCount_;
  }
  made_[(madeFirst_ + madeCount_) % kMadeSlots] = MadeUnit{now, bytes};
  ++madeCount_;
  madeBytes_ += bytes;
}

// The log says when the link starts or stops holding the picture back, and the rate now and
// then while it does: Linux has no window to show it. The text is made only when it is said.
void PictureRate::Say(double now) {
  const LinkVerdict verdict = controller_.Verdict();
  const uint32_t target = controller_.Target();
  const long tenths = verdict == LinkVerdict::kLimitsPicture ? std::lround(target / 1e5) : 0;
  if (verdict == saidVerdict_ && tenths == saidTenths_) return;
  if (verdict == saidVerdict_ && now - saidAt_ < kRateLogInterval) return;
  if (verdict == LinkVerdict::kCarriesAll) {
    Log("link: the Wi-Fi carries the whole picture again: it is sent at %s Mbit/s", MegabitText(target).c_str());
  } else {
    Log("link: %s", LinkNotice(verdict, target).c_str());
  }
  saidVerdict_ = verdict;
  saidTenths_ = tenths;
  saidAt_ = now;
}
