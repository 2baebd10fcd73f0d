// A screen device driven by a script on a fake clock, for running the capture loop without a
// screen: the desktop's events (new images, pointer moves, losses) are laid out in time, an
// acquire waits on the fake clock for the next one, set-ups and plain copies fail while the
// script says so. Everything the loop asks of the device is counted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/pipeline_types.h"
#include "video/convert/frame_convert.h"
#include "video/pacing_clock.h"
#include "video/screen_device.h"

struct ScriptClock {
  double now = 100.0;
  std::vector<int32_t> sleeps;
  std::vector<double> sleepTimes;  // when each pause began
  PacingClock Clock() {
    return {[this] { return now; },
            [this](int32_t ms) {
              sleeps.push_back(ms);
              sleepTimes.push_back(now);
              now += ms / 1000.0;
            }};
  }
};

struct DesktopEvent {
  double time;
  enum Kind { Image, Pointer, Lost } kind;
  double presentTime = 0.0;  // for Image: the time the system reports, 0 for none
  int32_t changedRows = -1;  // for Image: the rows it changed, -1 when the system does not say
};

// Counts and history shared by the test and the device it hands to the loop.
struct ScreenScript {
  ScriptClock clock;
  std::vector<DesktopEvent> events;  // in time order
  // Set-ups fail while this says so (asked with the clock's time); none by default.
  std::function<bool(double now)> setUpFails = [](double) { return false; };
  bool duplicationUnsupported = false;  // every set-up fails as one that never can succeed
  std::function<bool(double now)> blitBlocked = [](double) { return false; };
  // How long the frame pipeline's work on each picture takes (cursor, conversion, hand-off).
  double workSeconds = 0.0;
  bool copyFails = false;
  bool canvasFails = false;
  // Run inside every acquire, after the wait: lets a test raise a flag in mid-pass.
  std::function<void(double now)> duringAcquire;

  int setUps = 0;
  std::vector<double> setUpTimes;
  int releases = 0;
  int acquires = 0;
  int32_t shortestAcquireMs = INT32_MAX;
  int copies = 0;
  int blits = 0;
  int finishes = 0;
  bool deviceAlive = false;
  DisplayTarget target;
  int32_t imageNumber = 0;  // how many images have been "presented" so far

  size_t nextEvent = 0;
};

class ScriptedScreenDevice : public ScreenDevice {
 public:
  explicit ScriptedScreenDevice(ScreenScript& script) : s_(script) { s_.deviceAlive = true; }
  ~ScriptedScreenDevice() override { s_.deviceAlive = false; }

  bool OpenCanvas(int32_t width, int32_t height) override {
    if (s_.canvasFails) return false;
    canvas_.assign(static_cast<size_t>(width) * height * 4, 0);
    return true;
  }
  uint8_t* CanvasPixels() override { return canvas_.data(); }

  DuplicationResult SetUpDuplication() override {
    ++s_.setUps;
    s_.setUpTimes.push_back(s_.clock.now);
    if (s_.duplicationUnsupported) return {DuplicationResult::Unsupported, 0};
    if (s_.setUpFails(s_.clock.now)) return {DuplicationResult::Failed, 0x887A0004};
    duplicating_ = true;
    return {DuplicationResult::Ok, 0};
  }
  void ReleaseDuplication() override {
    ++s_.releases;
    duplicating_ = false;
  }
  AcquireResult AcquireFrame(int32_t timeoutMs) override {
    ++s_.acquires;
    s_.shortestAcquireMs = std::min(s_.shortestAcquireMs, timeoutMs);
    const double deadline = s_.clock.now + timeoutMs / 1000.0;
    AcquireResult r;
    r.kind = AcquireResult::TimedOut;
    if (s_.nextEvent < s_.events.size() && s_.events[s_.nextEvent].time <= deadline) {
      const DesktopEvent& e = s_.events[s_.nextEvent++];
      s_.clock.now = std::max(s_.clock.now, e.time);
      if (e.kind == DesktopEvent::Lost) {
        r.kind = AcquireResult::Lost;
        r.code = 0x887A0026;
      } else {
        r.kind = AcquireResult::Acquired;
        if (e.kind == DesktopEvent::Image) {
          r.newImage = true;
          r.presentTime = e.presentTime;
          r.changedRows = e.changedRows;
          ++s_.imageNumber;
          haveCopy_ = true;
        } else {
          r.pointerMoved = true;
        }
      }
    } else {
      // A real acquire never returns in no time at all.
      s_.clock.now = std::max(deadline, s_.clock.now + 0.0001);
    }
    if (s_.duringAcquire) s_.duringAcquire(s_.clock.now);
    return r;
  }
  bool HasImageCopy() const override { return haveCopy_; }
  bool CopyImageToCanvas() override {
    ++s_.copies;
    if (s_.copyFails || !haveCopy_) return false;
    std::memset(canvas_.data(), s_.imageNumber & 0xff, 4);
    return true;
  }
  BlitResult Blit() override {
    ++s_.blits;
    if (s_.blitBlocked(s_.clock.now)) return {BlitResult::Blocked, 5};
    return {BlitResult::Ok, 0};
  }
  void FinishCanvas() override {
    ++s_.finishes;
    s_.clock.now += s_.workSeconds;
  }

 private:
  ScreenScript& s_;
  std::vector<uint8_t> canvas_;
  bool duplicating_ = false;
  bool haveCopy_ = false;
};

// The encoder's side: when each frame came (fake clock), its size and its timestamp.
class RecordingFrameSink : public FrameSink {
 public:
  explicit RecordingFrameSink(const ScriptClock& clock) : clock_(clock) {}
  void SubmitFrame(const uint8_t*, int32_t frameWidth, int32_t frameHeight, double timestamp) override {
    times.push_back(clock_.now);
    timestamps.push_back(timestamp);
    width = frameWidth;
    height = frameHeight;
  }
  int CountBetween(double from, double to) const {
    return static_cast<int>(std::count_if(times.begin(), times.end(), [&](double t) { return t >= from && t < to; }));
  }
  std::vector<double> times;
  std::vector<double> timestamps;
  int32_t width = 0;
  int32_t height = 0;

 private:
  const ScriptClock& clock_;
};
