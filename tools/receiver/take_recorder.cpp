#include "tools/receiver/take_recorder.h"

#include <algorithm>
#include <cmath>

#include "link/packet.h"

namespace {

constexpr size_t kFrameBytes = 8;  // two 32-bit floats
constexpr uint32_t kSilenceChunkFrames = 4800;
// The length of a lone picture, which has no next one to measure it by.
constexpr double kLonePictureSeconds = 1.0 / 30;

void AppendLengthPrefixed(const std::vector<uint8_t>& nal, std::vector<uint8_t>& out) {
  const uint32_t size = static_cast<uint32_t>(nal.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(size >> shift));
  out.insert(out.end(), nal.begin(), nal.end());
}

bool SameSets(const PictureTrack& a, const PictureTrack& b) { return a.sps == b.sps && a.pps == b.pps; }

}  // namespace

bool TakeRecorder::Create(const std::string& path) {
  if (writer_->Create(path)) return true;
  error_ = writer_->Error();
  return false;
}

void TakeRecorder::Check(bool ok) {
  if (!ok && error_.empty())
    error_ = writer_->Error().empty() ? "the take file could not be written" : writer_->Error();
}

int64_t TakeRecorder::Microseconds(double seconds) const { return std::llround(seconds * 1e6); }

bool TakeRecorder::Usable(double time) {
  if (!std::isfinite(time) || !error_.empty() || finished_) return false;
  if (anyTime_ && time > latestTime_ + kLargestJumpSeconds) return false;
  if (!anyTime_) firstTime_ = latestTime_ = time;
  anyTime_ = true;
  latestTime_ = std::max(latestTime_, time);
  return true;
}

void TakeRecorder::OnVideoConfig(const VideoConfigPayload& config) {
  lastConfig_.width = config.width;
  lastConfig_.height = config.height;
  lastConfig_.sps.assign(config.sps, config.sps + config.spsSize);
  lastConfig_.pps.assign(config.pps, config.pps + config.ppsSize);
  configSeen_ = true;
}

void TakeRecorder::OnPicture(const VideoFramePayload& frame) {
  // A decoder starts at a keyframe with its parameter sets; what comes before is useless.
  // A take that began without pictures has no track for them.
  if (!configSeen_ || (!trackChosen_ && !frame.keyframe) || (started_ && !pictureTrack_)) {
    ++summary_.droppedPictures;
    return;
  }
  if (!Usable(frame.timestamp)) return;
  Held picture;
  picture.time = frame.timestamp;
  picture.keyframe = frame.keyframe;
  if (frame.keyframe && !trackChosen_) {
    trackChosen_ = true;
    inForce_ = lastConfig_;
  } else if (frame.keyframe && !SameSets(lastConfig_, inForce_)) {
    // New parameter sets (another size, another encoder) go in band, ahead of their keyframe.
    AppendLengthPrefixed(lastConfig_.sps, picture.bytes);
    AppendLengthPrefixed(lastConfig_.pps, picture.bytes);
    inForce_ = lastConfig_;
  }
  picture.bytes.insert(picture.bytes.end(), frame.accessUnit, frame.accessUnit + frame.accessUnitSize);
  if (started_) {
    PlacePicture(std::move(picture));
  } else {
    heldPictures_.push_back(std::move(picture));
    MaybeStart();
  }
}

void TakeRecorder::OnSound(const AudioBlockPayload& block) {
  if (!Usable(block.timestamp)) return;
  if (started_) {
    PlaceSound(block.timestamp, block.samples, block.frames);
    return;
  }
  Held sound;
  sound.time = block.timestamp;
  sound.frames = block.frames;
  sound.bytes.assign(block.samples, block.samples + static_cast<size_t>(block.frames) * kFrameBytes);
  heldSounds_.push_back(std::move(sound));
  MaybeStart();
}

void TakeRecorder::MaybeStart() {
  const bool both = !heldPictures_.empty() && !heldSounds_.empty();
  if (both || latestTime_ - firstTime_ >= kHoldSeconds) Start();
}

void TakeRecorder::Start() {
  started_ = true;
  if (heldPictures_.empty() && heldSounds_.empty()) return;
  origin_ = heldPictures_.empty() ? heldSounds_.front().time : heldPictures_.front().time;
  if (!heldSounds_.empty()) origin_ = std::min(origin_, heldSounds_.front().time);
  // The header holds the first keyframe's sets; a later keyframe with others carries its own.
  pictureTrack_ = trackChosen_;
  Check(writer_->Begin(pictureTrack_ ? &inForce_ : nullptr));
  for (Held& held : heldPictures_) PlacePicture(std::move(held));
  for (const Held& held : heldSounds_) PlaceSound(held.time, held.bytes.data(), held.frames);
  heldPictures_.clear();
  heldSounds_.clear();
}

void TakeRecorder::PlacePicture(Held picture) {
  if (!error_.empty()) return;
  if (havePending_) {
    lastInterval_ = picture.time - pending_.time;
    Check(writer_->WritePicture(Microseconds(pending_.time - origin_), Microseconds(lastInterval_), pending_.keyframe,
                                pending_.bytes.data(), pending_.bytes.size()));
    ++summary_.pictures;
  }
  pending_ = std::move(picture);
  havePending_ = true;
}

void TakeRecorder::PlaceSound(double time, const uint8_t* samples, uint32_t frames) {
  if (!error_.empty()) return;
  const int64_t start = std::llround((time - origin_) * kAudioSampleRate);
  if (start > soundEnd_ + kJoinFrames) {
    WriteSilence(start - soundEnd_);
  } else if (start < soundEnd_ - kJoinFrames) {
    const int64_t overlap = soundEnd_ - start;
    const uint32_t cut = static_cast<uint32_t>(std::min<int64_t>(overlap, frames));
    summary_.cutFrames += cut;
    samples += static_cast<size_t>(cut) * kFrameBytes;
    frames -= cut;
  }
  if (frames == 0) return;
  Check(writer_->WriteSound(soundEnd_, samples, frames));
  soundEnd_ += frames;
}

void TakeRecorder::WriteSilence(int64_t frames) {
  static const std::vector<uint8_t> zeros(kSilenceChunkFrames * kFrameBytes, 0);
  summary_.silenceFrames += frames;
  while (frames > 0 && error_.empty()) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<int64_t>(frames, kSilenceChunkFrames));
    Check(writer_->WriteSound(soundEnd_, zeros.data(), chunk));
    soundEnd_ += chunk;
    frames -= chunk;
  }
}

bool TakeRecorder::Finish() {
  if (finished_) return error_.empty();
  if (!started_) Start();
  finished_ = true;
  if (anyTime_ && error_.empty()) {
    const double soundSeconds = static_cast<double>(soundEnd_) / kAudioSampleRate;
    double end = soundSeconds;
    if (havePending_) {
      const double at = pending_.time - origin_;
      const double length =
          soundSeconds > at ? soundSeconds - at : (lastInterval_ > 0 ? lastInterval_ : kLonePictureSeconds);
      Check(writer_->WritePicture(Microseconds(at), Microseconds(length), pending_.keyframe, pending_.bytes.data(),
                                  pending_.bytes.size()));
      ++summary_.pictures;
      end = std::max(end, at + length);
    }
    // Both tracks end together: a player that follows the sound's clock shows every picture.
    const int64_t endFrames = std::llround(end * kAudioSampleRate);
    if (endFrames > soundEnd_) WriteSilence(endFrames - soundEnd_);
    summary_.seconds = end;
  }
  summary_.soundFrames = soundEnd_;
  Check(writer_->Finish());
  return error_.empty();
}
