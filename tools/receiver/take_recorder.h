// What the link sends, recorded as a phone records a take: one file whose pictures and sound
// each lie at the time the PC stamped them, counted from the earlier of the first keyframe
// and the first sound, so that any player plays them in step. A raw .h264 file has no times
// at all, so a player shows a still screen's four pictures a second at whatever rate it
// guesses.
//
// The take's start waits, for at most kHoldSeconds of the PC's time, until both a keyframe
// and sound have come: the sound of an instant usually arrives before the picture of the
// same instant, which the encoder still holds. The sound track is continuous, as players
// expect it: a gap between blocks is filled with silence and an overlap is cut, so that each
// block starts at its own time. Each picture lasts until the next one; the last lasts until
// the sound ends (or as long as the one before it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/receiver/container_writer.h"
#include "tools/receiver/payloads.h"

class TakeRecorder {
 public:
  static constexpr double kHoldSeconds = 2.0;
  // A block that starts within this many frames of the end of the sound before it continues
  // it: the PC's block dates are smoothed to follow one another, so a small step is jitter.
  static constexpr int64_t kJoinFrames = 96;  // 2 ms
  // A date this far past everything before it is a broken clock, not a pause.
  static constexpr double kLargestJumpSeconds = 3600.0;

  struct Summary {
    double seconds = 0;  // the take's length
    int64_t pictures = 0;
    int64_t droppedPictures = 0;  // before the first keyframe, or without a picture track
    int64_t soundFrames = 0;      // the sound track's length, silence included
    int64_t silenceFrames = 0;    // put in for gaps, a late start or a short end
    int64_t cutFrames = 0;        // sound that overlapped the sound before it
  };

  explicit TakeRecorder(std::unique_ptr<ContainerWriter> writer) : writer_(std::move(writer)) {}

  // Opens the file; false with Error() when it cannot be written.
  bool Create(const std::string& path);
  void OnVideoConfig(const VideoConfigPayload& config);
  void OnPicture(const VideoFramePayload& frame);
  void OnSound(const AudioBlockPayload& block);
  // Writes what is held and closes the file; true when the whole take was written.
  bool Finish();

  const std::string& Error() const { return error_; }
  const Summary& summary() const { return summary_; }

 private:
  struct Held {
    double time = 0;
    bool keyframe = false;
    std::vector<uint8_t> bytes;  // an access unit, or sound frames
    uint32_t frames = 0;
  };

  bool Usable(double time);
  void MaybeStart();
  void Start();
  void PlacePicture(Held picture);
  void PlaceSound(double time, const uint8_t* samples, uint32_t frames);
  void WriteSilence(int64_t frames);
  void Check(bool ok);
  int64_t Microseconds(double seconds) const;

  std::unique_ptr<ContainerWriter> writer_;
  std::string error_;
  Summary summary_;

  PictureTrack lastConfig_;  // the newest VideoConfig
  PictureTrack inForce_;     // the parameter sets the decoder has been given
  bool configSeen_ = false;
  bool trackChosen_ = false;  // the first keyframe came: the picture track is lastConfig_ then
  bool started_ = false;
  bool pictureTrack_ = false;
  bool finished_ = false;
  double firstTime_ = 0;  // of the first packet held
  double latestTime_ = 0;
  bool anyTime_ = false;
  std::vector<Held> heldPictures_;
  std::vector<Held> heldSounds_;

  double origin_ = 0;  // the PC's time of the take's start
  bool havePending_ = false;
  Held pending_;  // the newest picture, written once the next one gives its length
  double lastInterval_ = 0;
  int64_t soundEnd_ = 0;  // frames of the sound track written
};
