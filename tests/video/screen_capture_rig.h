// A capture loop on a fake clock with a scripted device: the rig the loop's tests share, with
// display entries and evenly spaced desktop events.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "tests/video/scripted_screen_device.h"
#include "video/screen_capture.h"

// Capture only asks whether an entry has an output; the pointer is never followed, so any
// non-null address does.
inline std::shared_ptr<const DisplayOutput> SomeOutput() {
  static int marker = 0;
  return std::shared_ptr<const DisplayOutput>(std::make_shared<int>(0),
                                              static_cast<const DisplayOutput*>(static_cast<const void*>(&marker)));
}

inline DisplayTarget Entry(int32_t id, const char* name, int32_t w, int32_t h, int32_t left, bool withOutput = true) {
  DisplayTarget t;
  t.id = id;
  t.name = name;
  t.width = w;
  t.height = h;
  t.left = left;
  t.top = 0;
  if (withOutput) t.output = SomeOutput();
  return t;
}

class CaptureRig {
 public:
  explicit CaptureRig(std::vector<DisplayTarget> displays = {Entry(1, "Main display", 64, 36, 0)})
      : displays_(std::move(displays)) {
    system_.enumerate = [this] { return displays_; };
    system_.makeDevice = [this](const DisplayTarget& t) -> std::unique_ptr<ScreenDevice> {
      script.target = t;
      ++devicesMade;
      return std::make_unique<ScriptedScreenDevice>(script);
    };
    system_.names = {u"DXGI", u"GDI", "GDI", "AcquireNextFrame"};
    capture_ = std::make_unique<ScreenCapture>(system_, &sink, resend, status, script.clock.Clock());
  }
  ScreenCapture& capture() { return *capture_; }
  // Passes until the fake clock reaches t (seconds after the start at 100).
  void RunUntil(double t) {
    while (script.clock.now < 100.0 + t) capture_->Pass();
  }
  std::vector<double> Gaps() const {
    std::vector<double> gaps;
    for (size_t i = 1; i < sink.times.size(); ++i) gaps.push_back(sink.times[i] - sink.times[i - 1]);
    return gaps;
  }

  ScreenScript script;
  RecordingFrameSink sink{script.clock};
  std::atomic<bool> resend{false};
  SourceStatus status;
  int devicesMade = 0;

 private:
  std::vector<DisplayTarget> displays_;
  ScreenSystem system_;
  std::unique_ptr<ScreenCapture> capture_;
};

inline std::vector<DesktopEvent> Every(double from, double to, double step, DesktopEvent::Kind kind,
                                       int32_t changedRows = -1) {
  std::vector<DesktopEvent> events;
  for (double t = from; t < to; t += step) events.push_back({100.0 + t, kind, 0.0, changedRows});
  return events;
}
