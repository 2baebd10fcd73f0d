// The picture's bit rate, following what the link to the phone carries. The link measures
// itself (how long its queued packets have waited, what the socket took while packets
// waited); the controller lowers the target when that wait grows, to a little under what
// the link carries once the sound, which always goes first, has had its share, and probes back
// up step by step once the queue has stayed short, backing off again when a step brings the
// delay back. It is time-driven only by the readings it is given, so tests drive it with a
// clock of their own.
#pragma once

#include <cstdint>

#include "encoder/encoder_rate.h"

// What the controller reads of the link at each look.
struct LinkReading {
  // Seconds the media packet that has waited longest has waited for the link, counted from
  // its queueing: the PC's own time from capture to the queue is no congestion.
  double waitAge = 0;
  double acceptedBitsPerSecond = 0;  // what the link took while packets waited; 0: not measured
  double soundBitsPerSecond = 0;     // the sound's share of it
  // What the encoder made of the picture over the last second: a picture that leaves most of
  // its target unused (a still screen) tests nothing by a step up.
  double pictureBitsPerSecond = 0;
};

enum class LinkVerdict {
  kCarriesAll,        // the picture has its ceiling
  kLimitsPicture,     // the link holds the picture below it
  kCannotCarrySound,  // not even the sound fits: no bit rate of the picture mends that
};

class RateController {
 public:
  RateController();

  // A new phone: the ceiling again, with the short buffer of a gentle start for its first
  // frame, and nothing learnt of the previous phone's link.
  void Restart(double now);
  // One look at the link at now (seconds, increasing); the rate for the next frame.
  EncoderRate Update(double now, const LinkReading& link);

  uint32_t Target() const { return target_; }
  LinkVerdict Verdict() const;

 private:
  void Lower(double now, const LinkReading& link);
  void Probe(double now, const LinkReading& link);

  uint32_t target_;
  bool gentleStart_ = false;  // the next look is the new phone's first
  double lastCongestion_ = 0;
  double lastStep_ = 0;
  double lastBlindCut_ = 0;
  double lastLook_ = 0;
  // Congested time lately, calm time taking it off.
  double congestion_ = 0;
  // The target before the last step up, while that step is on trial; 0: none.
  uint32_t stepBase_ = 0;
  // Calm needed before the next step; longer after a step that brought the delay back.
  double probeWait_;
  // When the current half second of cuts began, and the target then.
  double cutFrom_ = -1e9;
  uint32_t cutBase_ = 0;
  // The rate the link last held the picture to (0: none yet).
  uint32_t heldTo_ = 0;
  // How much the next step adds, as a share of the target.
  double growth_;
  bool soundTooMuch_ = false;
  // Seconds of looks in a row at a link that read too slow for the sound.
  double soundShort_ = 0;
};
