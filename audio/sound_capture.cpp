#include "audio/sound_capture.h"

// Loopback capture of the default output device fills Start and Stop: a capture thread at
// time-critical priority with a silent keep-alive stream, delivering blocks to blockHandler.
// Until then starting records the state only and no block is ever delivered.

void SoundCapture::Start() {
  stopRequested_.store(false);
  running_.store(true);
}

void SoundCapture::Stop() {
  stopRequested_.store(true);
  running_.store(false);
}

std::string SoundCapture::SoundStatus() {
  std::lock_guard<std::mutex> guard(lock_);
  return soundStatus_;
}
