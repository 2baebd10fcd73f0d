// Capture of what the PC plays, as 48 kHz stereo float blocks for the audio packetizer. The
// window starts it while the screen is the source and stops it for the test pattern, which
// makes its own sound. One SoundCapture exists, in static storage.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "base/pipeline_types.h"

class SoundCapture {
 public:
  // Receives every block on the capture thread; set once at start-up.
  SampleBlockHandler blockHandler;

  // The caller makes sure no capture runs (the window keeps track of it).
  void Start();
  void Stop();
  // For the window: empty while capture works, else a sentence for the user. UTF-8.
  std::string SoundStatus();

  bool Running() const { return running_.load(); }

 private:
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> running_{false};
  std::mutex lock_;
  std::string soundStatus_;
};
