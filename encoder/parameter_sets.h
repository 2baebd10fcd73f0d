// The SPS and PPS that go out with every access unit, kept across the re-openings of the
// encoder thread: the phone needs the sets of the encoder whose frames it decodes, and an
// encoder may give them in its keyframes, only in its sequence header, or not at all.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/encoder_adapter.h"

class StreamParameterSets {
 public:
  // A new encoder opened: the sets held are the previous encoder's until its first keyframe.
  void EncoderOpened() { setsOfThisEncoder_ = false; }
  // Splits one output of encoder into accessUnit (replaced) and takes up the sets it carries;
  // at a keyframe without them, those of the encoder's sequence header. True for a keyframe.
  bool Take(const std::vector<uint8_t>& output, OpenedEncoder& encoder, std::vector<uint8_t>& accessUnit);

  const std::vector<uint8_t>& Sps() const { return sps_; }
  const std::vector<uint8_t>& Pps() const { return pps_; }

 private:
  std::vector<uint8_t> sps_;
  std::vector<uint8_t> pps_;
  // Set at the first keyframe of the open encoder: from then on sps_ and pps_ are its own.
  bool setsOfThisEncoder_ = false;
  std::vector<uint8_t> heldSps_;
  std::vector<uint8_t> heldPps_;
  std::vector<uint8_t> sequenceHeader_;
  std::vector<uint8_t> scratch_;
};
