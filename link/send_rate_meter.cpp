#include "link/send_rate_meter.h"

namespace {

constexpr double kSliceSeconds = 0.05;  // ten of them: half a second
// A first piece into an idle connection goes into the system's free buffer at once and
// reads far above the link; after this much waiting the buffer is full and the figure is
// the network's.
constexpr double kKnownAfterSeconds = 0.1;

}  // namespace

// A long interval is spread over the slices it spans, its bytes evenly with its time.
void SendRateMeter::Add(size_t bytes, double seconds) {
  if (!(seconds >= 0.0)) seconds = 0.0;  // a clock read out of order, or NaN
  measuredSeconds_ += seconds;
  double restBytes = static_cast<double>(bytes);
  double restSeconds = seconds;
  for (int n = 0; n <= kSlices; ++n) {
    Slice& slice = slices_[current_];
    const double room = kSliceSeconds - slice.seconds;
    if (restSeconds <= room || n == kSlices) {
      slice.bytes += restBytes;
      slice.seconds += restSeconds;
      return;
    }
    const double share = restSeconds > 0.0 ? room / restSeconds : 0.0;
    slice.bytes += restBytes * share;
    slice.seconds = kSliceSeconds;
    restBytes -= restBytes * share;
    restSeconds -= room;
    current_ = (current_ + 1) % kSlices;
    slices_[current_] = Slice();
  }
}

bool SendRateMeter::Known() const { return measuredSeconds_ >= kKnownAfterSeconds; }

double SendRateMeter::BitsPerSecond() const {
  double bytes = 0.0;
  double seconds = 0.0;
  for (const Slice& slice : slices_) {
    bytes += slice.bytes;
    seconds += slice.seconds;
  }
  return seconds > 0.0 ? 8.0 * bytes / seconds : 0.0;
}
