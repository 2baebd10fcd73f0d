// The picture's rate as the link to the phone allows it: the rate controller, fed before each
// frame with the link's measurement and what the encoder made, and what it decided for the
// window, the stats line and the log. Follow and Made run on the encoder thread; Target and
// Verdict may be read from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/link_load.h"
#include "encoder/encoder_rate.h"
#include "encoder/encoder_settings.h"
#include "encoder/rate_controller.h"

class PictureRate {
 public:
  // now: seconds of MonotonicSeconds. A new phone (another generation) starts over.
  EncoderRate Follow(const LinkLoad& load, double now);
  // An access unit of this many bytes was made at now.
  void Made(size_t bytes, double now);

  uint32_t Target() const { return target_.load(); }
  LinkVerdict Verdict() const { return verdict_.load(); }

 private:
  void Say(double now);

  // The last second's access units, in a ring: nothing is allocated frame by frame.
  static constexpr size_t kMadeSlots = 256;
  struct MadeUnit {
    double at;
    size_t bytes;
  };

  RateController controller_;  // this and the fields below: the encoder thread's
  uint64_t generation_ = 0;
  std::array<MadeUnit, kMadeSlots> made_{};
  size_t madeFirst_ = 0;
  size_t madeCount_ = 0;
  size_t madeBytes_ = 0;
  // What the log said last: the verdict, the target in tenths of a Mbit/s, and when.
  LinkVerdict saidVerdict_ = LinkVerdict::kCarriesAll;
  long saidTenths_ = 0;
  double saidAt_ = 0;
  std::atomic<uint32_t> target_{encoder_settings::kCeilingBitRate};
  std::atomic<LinkVerdict> verdict_{LinkVerdict::kCarriesAll};
};
