#include "encoder/parameter_sets.h"

#include "encoder/access_unit.h"

bool StreamParameterSets::Take(const std::vector<uint8_t>& output, OpenedEncoder& encoder,
                               std::vector<uint8_t>& accessUnit) {
  // Until the new encoder's first keyframe the sets held are set aside, so that an encoder
  // that keeps its sets out of band is asked for them instead of the previous encoder's (which
  // may be for another size) going out with its first IDR frame.
  if (!setsOfThisEncoder_) {
    heldSps_.swap(sps_);
    heldPps_.swap(pps_);
    sps_.clear();
    pps_.clear();
  }
  accessUnit.clear();
  bool keyframe = false;
  SplitAccessUnit(output.data(), output.size(), accessUnit, sps_, pps_, keyframe);
  // Encoders that keep the parameter sets out of band publish them in the output type.
  if (keyframe && (sps_.empty() || pps_.empty()) && encoder.SequenceHeader(sequenceHeader_) &&
      !sequenceHeader_.empty()) {
    scratch_.clear();
    bool ignored = false;
    SplitAccessUnit(sequenceHeader_.data(), sequenceHeader_.size(), scratch_, sps_, pps_, ignored);
  }
  if (!setsOfThisEncoder_) {
    // Whatever this encoder did not give, the earlier one's stand in for.
    if (sps_.empty()) sps_.swap(heldSps_);
    if (pps_.empty()) pps_.swap(heldPps_);
    setsOfThisEncoder_ = keyframe;
  }
  return keyframe;
}
