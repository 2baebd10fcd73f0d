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
#include "audio/silence_watch.h"
#include "audio/sound_device.h"
#include "base/clock.h"
#include "base/pipeline_types.h"
#include "base/text.h"
#include "base/worker_thread.h"

// The status texts of the window's sound line.
constexpr const char* kNoSoundDeviceStatus = "No sound output device found on this PC";
constexpr const char* kSoundSetupFailedStatus = "Could not hear this PC's sound output";
// While capture works but has heard nothing for kLongSilenceSeconds (the number). Short
// enough for the one line the window gives it.
constexpr const char* kLongSilenceStatusFormat = "No sound for %.0f s: ASIO or exclusive-mode sound is not captured.";

class SoundCapture {
 public:
  using DeviceFactory = std::function<std::unique_ptr<SoundDevice>()>;
  using Clock = std::function<double()>;
  // Each capture thread makes its own device with makeDevice, on that thread. clock is read
  // on the capture thread: MonotonicSeconds, or a test's own.
  explicit SoundCapture(DeviceFactory makeDevice, Clock clock = MonotonicSeconds);

  // Receives every block on the capture thread; set once at start-up.
  SampleBlockHandler blockHandler;

  // The caller makes sure no capture runs (the window keeps track of it).
  void Start();
  // Ends the capture thread, waiting for it at most 3000 ms; true when it ended (or none ran),
  // and then the status is empty.
  bool Stop();
  // For the window: empty while capture works, else a sentence for the user. UTF-8.
  std::string SoundStatus();
  // For the window's sound line while sound is sent: the long-silence text while capture
  // works but has heard nothing for kLongSilenceSeconds, else empty. UTF-8.
  std::string SilenceNotice() const;

 private:
  void Run();
  // One period on one output device; returns after its end and the wait that follows it.
  void RunPeriod(SoundDevice& device);
  void SetStatus(const char* text);
  // Logs a missing server or device once, not at every retry: again only once it has changed
  // or capture has worked in between.
  void SayOnce(const std::string& line);
  // Sleeps ms, or less when Stop asks.
  void Pause(int ms);
  // One pass of the poll loop heard peak (0: nothing came).
  void WatchSilence(double now, float peak);

  DeviceFactory makeDevice_;
  Clock clock_;
  std::atomic<bool> stopRequested_{false};
  WorkerThread thread_;
  AutoResetEvent wake_;
  std::mutex lock_;
  std::string soundStatus_;
  // The capture thread's own, kept across periods so that their buffers are reused.
  CapturePeriod period_;
  WideString deviceId_;
  WideString defaultId_;
  std::string lastSaid_;        // the capture thread's last SayOnce line
  SampleBlockHandler deliver_;  // blockHandler, and the pass's peak taken on the way
  float passPeak_ = 0.0f;
  SilenceWatch silence_;
  std::atomic<bool> longSilence_{false};
};
