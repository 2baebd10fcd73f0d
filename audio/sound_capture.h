// Capture of what the PC plays, as 48 kHz stereo float blocks for the audio packetizer. The
// window starts it while the screen is the source and stops it for the test pattern, which
// makes its own sound. One SoundCapture exists, in static storage.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/capture_period.h"
#include "audio/sound_device.h"
#include "base/pipeline_types.h"
#include "base/text.h"
#include "base/worker_thread.h"

// The status texts of the window's sound line.
constexpr const char* kNoSoundDeviceStatus = "No sound output device found on this PC";
constexpr const char* kSoundSetupFailedStatus = "Could not hear this PC's sound output";

class SoundCapture {
 public:
  using DeviceFactory = std::function<std::unique_ptr<SoundDevice>()>;
  // Each capture thread makes its own device with makeDevice, on that thread.
  explicit SoundCapture(DeviceFactory makeDevice);

  // Receives every block on the capture thread; set once at start-up.
  SampleBlockHandler blockHandler;

  // The caller makes sure no capture runs (the window keeps track of it).
  void Start();
  // Ends the capture thread, waiting for it at most 3000 ms; true when it ended (or none ran).
  bool Stop();
  // For the window: empty while capture works, else a sentence for the user. UTF-8.
  std::string SoundStatus();

 private:
  void Run();
  // One period on one output device; returns after its end and the wait that follows it.
  void RunPeriod(SoundDevice& device);
  void SetStatus(const char* text);
  // Sleeps ms, or less when Stop asks.
  void Pause(int ms);

  DeviceFactory makeDevice_;
  std::atomic<bool> stopRequested_{false};
  WorkerThread thread_;
  AutoResetEvent wake_;
  std::mutex lock_;
  std::string soundStatus_;
  // The capture thread's own, kept across periods so that their buffers are reused.
  CapturePeriod period_;
  WideString deviceId_;
  WideString defaultId_;
};
