#include "program/picture_rate.h"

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
  while (!made_.empty() && made_.front().first < now - kMadeWindow) {
    madeBytes_ -= made_.front().second;
    made_.pop_front();
  }
  // The link's rate is what it took while packets waited: trusted only once it has waited
  // long enough to measure it.
  const double accepted = load.rateKnown ? load.acceptedBitsPerSecond : 0;
  const EncoderRate rate = controller_.Update(
      now, LinkReading{load.queueAge, accepted, load.soundBitsPerSecond, static_cast<double>(madeBytes_) * 8});
  target_.store(controller_.Target());
  verdict_.store(controller_.Verdict());
  Say(now);
  return rate;
}

void PictureRate::Made(size_t bytes, double now) {
  made_.push_back({now, bytes});
  madeBytes_ += bytes;
}

// The log says when the link starts or stops holding the picture back, and the rate now and
// then while it does: Linux has no window to show it.
void PictureRate::Say(double now) {
  const LinkVerdict verdict = controller_.Verdict();
  const std::string notice = LinkNotice(verdict, controller_.Target());
  if (notice == said_) return;
  if (verdict == saidVerdict_ && now - saidAt_ < kRateLogInterval) return;
  if (notice.empty()) {
    Log("the Wi-Fi carries the whole picture again: it is sent at %s Mbit/s",
        MegabitText(controller_.Target()).c_str());
  } else {
    Log("%s", notice.c_str());
  }
  said_ = notice;
  saidVerdict_ = verdict;
  saidAt_ = now;
}
