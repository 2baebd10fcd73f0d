// The one producer of pictures for the encoder: a thread that captures a display or runs the
// sync test pattern. One exists for the process, in static storage.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/pipeline_types.h"
#include "base/text.h"
#include "base/worker_thread.h"
#include "video/pacing_clock.h"
#include "video/pattern_canvas.h"
#include "video/screen_capture.h"
#include "video/source_status.h"
#include "video/sync_pattern.h"

class VideoSource {
 public:
  // makeCanvas gives the pattern its picture on every pattern run (CreatePatternCanvas in the
  // program); screen is the system's display list and capture device (EnumerateDisplays and
  // CreateScreenDevice in the program); clock paces both (SystemPacingClock in the program).
  VideoSource(PatternCanvasFactory makeCanvas, ScreenSystem screen, PacingClock clock = SystemPacingClock());
  ~VideoSource();
  VideoSource(const VideoSource&) = delete;
  VideoSource& operator=(const VideoSource&) = delete;

  // Each start first stops the running thread, then starts a new one in its mode. The
  // thread reads displayId only when it begins.
  void StartScreen(int32_t displayId);
  void StartPattern();
  // Ends the thread, waiting at most 3000 ms; true when it ended in time (or none ran).
  // Safe to call any number of times.
  bool Stop();

  // Copies taken under the status lock. "-" until a thread picks its source, then the
  // system's capture path ("DXGI", "GDI", "X11", "X11 GetImage") or "pattern".
  WideString ReadSourceName() const;
  // Empty, "No screen found" or "Screen capture is blocked right now (...)".
  std::string ReadProblemText() const;

  // Set once before the first start and not changed afterwards.
  FrameSink* encoder = nullptr;
  SampleBlockHandler soundSink;
  // Mirror of the window's "send this PC's sound"; read by the pattern for every block.
  std::atomic<bool> sendSound{true};
  // Raised by the phone link with every keyframe request; the capture loop takes it.
  std::atomic<bool> resendRequested{false};
  // Whether a phone is connected; screen capture sends changes and idle repeats only while
  // one is (keyframe requests always). Written by the phone link's state changes.
  std::atomic<bool> phoneWatching{true};

 private:
  enum Mode : int32_t { kScreenMode = 1, kPatternMode = 2 };

  void Start(Mode newMode, int32_t displayId, bool setDisplay);
  void ThreadMain(Mode runMode, int32_t displayId, std::shared_ptr<std::atomic<bool>> stop);
  void RunPattern(const std::atomic<bool>& stop);
  void RunScreenCapture(int32_t displayId, const std::atomic<bool>& stop);

  PatternCanvasFactory makeCanvas_;
  ScreenSystem screen_;
  PacingClock clock_;

  // Each run has a stop flag of its own: a thread that outlives its 3000 ms join still sees
  // its own flag raised and ends, instead of running on beside its successor.
  std::shared_ptr<std::atomic<bool>> stopRequested_;
  WorkerThread thread_;
  Mode mode_ = kScreenMode;
  int32_t requestedDisplayId_ = 1;

  SourceStatus status_;
};
