#include "video/screen_capture.h"

#include <cmath>

#include "base/log.h"
#include "video/convert/frame_convert.h"
#include "video/convert/scale_coded_size.h"

namespace {

// Whole milliseconds of a wait, as the pause takes them; a wait shorter than 1 ms is still
// 1 ms, so that a pass never spins on a zero pause.
int32_t PauseMs(double seconds) {
  const double ms = std::trunc(seconds * 1000.0);
  return ms < 1.0 ? 1 : static_cast<int32_t>(ms);
}

}  // namespace

ScreenCapture::ScreenCapture(const ScreenSystem& system, FrameSink* encoder, std::atomic<bool>& resendRequested,
                             SourceStatus& status, PacingClock clock)
    : system_(system),
      encoder_(encoder),
      resendRequested_(resendRequested),
      status_(status),
      clock_(std::move(clock)) {}

ScreenCapture::~ScreenCapture() { End(); }

bool ScreenCapture::Begin(int32_t displayId) {
  std::vector<DisplayTarget> displays = system_.enumerate ? system_.enumerate() : std::vector<DisplayTarget>();
  if (displays.empty()) {
    Log("screen: no display to capture");
    status_.SetProblemText(system_.noScreenText ? system_.noScreenText() : std::string(kNoScreenText));
    return false;
  }
  const DisplayTarget* chosen = &displays.front();
  for (const DisplayTarget& d : displays) {
    if (d.id == displayId) chosen = &d;
  }
  const DisplayTarget display = *chosen;
  const CodedSize coded = ComputeCodedSize(display.width, display.height);
  Log("screen: %s %dx%d at (%d,%d) -> %dx%d", display.name.c_str(), display.width, display.height, display.left,
      display.top, coded.width, coded.height);

  device_ = system_.makeDevice ? system_.makeDevice(display) : nullptr;
  if (!device_) {
    Log("screen: no capture device on this system");
    return false;
  }
  // Without a canvas nothing may be captured: the run ends rather than write into nothing.
  if (coded.width <= 0 || coded.height <= 0 || !device_->OpenCanvas(display.width, display.height)) {
    Log("screen: no canvas for %dx%d", display.width, display.height);
    device_.reset();
    return false;
  }
  const bool needsScale = coded.width != display.width || coded.height != display.height;
  if (needsScale) scaled_.assign(static_cast<size_t>(coded.width) * coded.height * 4, 0);
  nv12_.assign(Nv12FrameBytes(coded.width, coded.height), 0);

  pipeline_ = FramePipeline();
  pipeline_.canvas = device_->CanvasPixels();
  pipeline_.width = display.width;
  pipeline_.height = display.height;
  pipeline_.scaled = needsScale ? scaled_.data() : nullptr;
  pipeline_.codedWidth = coded.width;
  pipeline_.codedHeight = coded.height;
  pipeline_.nv12 = nv12_.data();
  pipeline_.sink = encoder_;
  ScreenDevice* device = device_.get();
  pipeline_.finishCanvas = [device] { device->FinishCanvas(); };
  pipeline_.changedRows = [device](int32_t& top, int32_t& bottom) {
    RowBand band;
    if (!device->TakeChangedRows(band)) return false;
    top = band.top;
    bottom = band.bottom;
    return true;
  };
  pipeline_.clock = clock_.now;

  useBlit_ = !display.output;
  if (!useBlit_) {
    if (device_->SetUpDuplication().kind == DuplicationResult::Ok) {
      haveDuplication_ = true;
      MarkPending(clock_.now());
      setUpTime_ = clock_.now();
      status_.SetSourceName(system_.names.duplication);
    } else {
      useBlit_ = true;
    }
  }
  if (useBlit_) {
    status_.SetSourceName(system_.names.blit);
    Log("screen: using %s capture", system_.names.blitLog);
  }
  blocked_ = false;
  status_.SetProblemText(std::string());
  return true;
}

void ScreenCapture::Run(int32_t displayId, const std::atomic<bool>& stop) {
  if (!Begin(displayId)) return;
  do {
    Pass();
  } while (!stop.load());
  End();
}

void ScreenCapture::End() {
  if (device_ && haveDuplication_) device_->ReleaseDuplication();
  haveDuplication_ = false;
  device_.reset();
  pipeline_ = FramePipeline();
  std::vector<uint8_t>().swap(scaled_);
  std::vector<uint8_t>().swap(nv12_);
}

void ScreenCapture::Pass() {
  if (!device_) return;
  const double now = clock_.now();
  if (useBlit_) {
    BlitPass(now);
  } else {
    DuplicationPass(now);
  }
}

// Every successful copy is sent, so the plain path gives a steady 30 frames a second whether
// the screen changes or not.
void ScreenCapture::BlitPass(double now) {
  const double wait = lastBlitStart_ + kFrameSlot - now;
  if (wait > 0) {
    clock_.sleep(PauseMs(wait));
    return;
  }
  // On the slot grid: the next copy is due a slot after this one was due, so the lateness of
  // each wake-up does not add up; a pass more than a slot late starts the grid afresh.
  lastBlitStart_ = now - lastBlitStart_ < 2 * kFrameSlot ? lastBlitStart_ + kFrameSlot : now;
  const double t = clock_.now();
  if (device_->Blit().kind == BlitResult::Ok) {
    SetProblem(false);
    Deliver(t);
    resendRequested_.store(false);
  } else {
    SetProblem(true);
    clock_.sleep(kBlockedRetryMs);
  }
}

void ScreenCapture::DuplicationPass(double now) {
  if (!haveDuplication_) {
    if (device_->SetUpDuplication().kind == DuplicationResult::Ok) {
      haveDuplication_ = true;
      failedSetUps_ = 0;
      MarkPending(now);
      setUpTime_ = now;
    } else {
      ++failedSetUps_;
      if (failedSetUps_ > kSetUpFailuresBeforeBlit && !everCaptured_) {
        SwitchToBlit();
        clock_.sleep(kSetUpRetryMs);
        return;
      }
      clock_.sleep(kSetUpRetryMs);
      // While duplication is away the phone keeps getting the last picture, four times a
      // second, with the cursor where it is now. The time since the last frame is taken
      // after the pause: taken before it, every other retry would find the last repeat
      // just under a quarter second old and the phone would get only two a second.
      const double t = clock_.now();
      if (everCaptured_ && t - pipeline_.lastSent >= kStaleRepeat) {
        if (device_->HasImageCopy()) device_->CopyImageToCanvas();
        Deliver(t);
      }
      return;
    }
  }

  // Until there is a picture nothing can be due, and the wait stays a whole 30 ms. Rounded
  // up, so that the wait ends inside the slack rather than just before it and the pass after
  // it does not spin.
  int32_t timeoutMs = kIdleAcquireMs;
  if ((pending_ || sharpeningLeft_ > 0) && (everCaptured_ || standIn_)) {
    const double ms = std::ceil((nextSlot_ - kDueSlack - now) * 1000.0);
    timeoutMs = ms > 0 ? static_cast<int32_t>(ms) : 0;
  }
  const AcquireResult acquired = device_->AcquireFrame(timeoutMs);
  if (acquired.kind == AcquireResult::Lost) {
    Log("screen: %s 0x%08lx, recreating", system_.names.acquireCall, static_cast<unsigned long>(acquired.code));
    device_->ReleaseDuplication();
    haveDuplication_ = false;
    return;
  }
  if (acquired.kind == AcquireResult::Acquired) {
    const double acquiredAt = clock_.now();
    if (acquired.newImage) {
      MarkPending(acquiredAt);
      everCaptured_ = true;
      if (acquired.changedRows < 0 || changedRows_ < 0) {
        changedRows_ = -1;
      } else {
        changedRows_ += acquired.changedRows;
      }
      // The picture read at the next send holds every change since the last one, so it is
      // dated by the first of them.
      if (acquired.presentTime > 0 && !haveCaptureTime_) {
        captureTime_ = acquired.presentTime;
        haveCaptureTime_ = true;
      }
    }
    if (acquired.pointerMoved) MarkPending(acquiredAt);
  }

  const double t = clock_.now();
  if (!everCaptured_ && !standIn_ && t - setUpTime_ >= kFirstImageWait) {
    standIn_ = true;
    MarkPending(t);
  }
  const bool havePicture = everCaptured_ || standIn_;
  const double sinceSent = t - pipeline_.lastSent;
  const bool due = pending_ && havePicture && t >= nextSlot_ - kDueSlack;
  const bool stale = havePicture && sinceSent > kStaleAfter;
  // Taken on every pass that gets here, so a request made before the first image does not
  // linger and fire later.
  const bool resend = resendRequested_.exchange(false) && havePicture;
  const bool watched = Watched();
  const bool first = !pipeline_.delivered;
  if (resend || (due && (watched || first))) {
    // An unreadable copy sends nothing; the flags stay, so the next pass tries again. The
    // stand-in is taken afresh each time, so its cursor is drawn on a clean picture.
    const bool read = everCaptured_ ? device_->CopyImageToCanvas() : device_->Blit().kind == BlitResult::Ok;
    if (!read) return;
    const bool large = changedRows_ >= 0 && changedRows_ * kLargeChangeRowsDivisor >= pipeline_.height;
    Deliver(haveCaptureTime_ && captureTime_ > 0 ? captureTime_ : t);
    haveCaptureTime_ = false;
    pending_ = false;
    changedRows_ = 0;
    if (due) {
      // The next slot follows the one this picture was due in: the slot's start, or the
      // change itself when it came after the start. A send more than a slot late does not
      // make the next ones come in a burst to catch up.
      const double dueAt = nextSlot_ > pendingSince_ ? nextSlot_ : pendingSince_;
      nextSlot_ = dueAt + kFrameSlot < t ? t : dueAt + kFrameSlot;
    } else if (nextSlot_ < t + kFrameSlot) {
      nextSlot_ = t + kFrameSlot;  // a resend takes a slot like any picture
    }
    if (resend || (large && !first)) sharpeningLeft_ = kSharpeningRepeats;
    return;
  }
  if (due && !watched) {
    // Nobody sees it; a phone that connects asks for the picture as it is then.
    pending_ = false;
    haveCaptureTime_ = false;
    sharpeningLeft_ = 0;
    return;
  }
  const bool sharpen = sharpeningLeft_ > 0 && havePicture && t >= nextSlot_ - kDueSlack;
  if (!watched || (!sharpen && !stale)) return;
  // Nothing changed since the last frame (a change or a pointer move would have made it due),
  // so the frame goes out again as it was, without reading or converting the screen.
  if (!RepeatFrame(pipeline_)) return;
  if (sharpen) {
    --sharpeningLeft_;
    nextSlot_ = t + kFrameSlot;
  } else {
    // An idle repeat moves the clock of the next repeat on by a quarter second, not half.
    pipeline_.lastSent = t - kStaleRepeat;
  }
}

void ScreenCapture::SwitchToBlit() {
  useBlit_ = true;
  if (haveDuplication_) device_->ReleaseDuplication();
  haveDuplication_ = false;
  status_.SetSourceName(system_.names.blit);
  Log("screen: falling back to %s", system_.names.blitLog);
}

// Written only when it changes, so that a steady stream takes no lock per frame.
void ScreenCapture::SetProblem(bool blocked) {
  if (blocked == blocked_) return;
  blocked_ = blocked;
  status_.SetProblemText(blocked ? kCaptureBlockedText : std::string());
}

void ScreenCapture::MarkPending(double now) {
  if (!pending_) pendingSince_ = now;
  pending_ = true;
}

void ScreenCapture::Deliver(double captureTime) { DeliverFrame(pipeline_, captureTime); }
