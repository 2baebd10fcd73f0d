#include "video/screen_capture.h"

#include "base/log.h"
#include "base/text.h"
#include "video/convert/frame_convert.h"
#include "video/convert/scale_coded_size.h"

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
    const std::string problem = system_.noScreenText ? system_.noScreenText() : std::string(kNoScreenText);
    Log("screen: no display to capture (%s)", problem.c_str());
    status_.SetProblemText(problem);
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
    const DuplicationResult setUp = device_->SetUpDuplication();
    if (setUp.kind == DuplicationResult::Ok) {
      haveDuplication_ = true;
      MarkPending(clock_.now());
      setUpTime_ = clock_.now();
    } else if (setUp.kind == DuplicationResult::Unsupported) {
      useBlit_ = true;
    } else {
      // Refused for a moment is what a run usually meets at its start: a display change, a
      // resume or the secure desktop each start a new run just when duplication is briefly
      // refused. So this is a lost duplication like any other, set up again on the next
      // passes; the plain path comes only by the rule for a duplication that never gives an
      // image.
      failedSetUps_ = 1;
      Log("screen: %s could not be set up; trying again every %d ms", ToUtf8(system_.names.duplication).c_str(),
          static_cast<int>(kSetUpRetryMs));
    }
  }
  if (useBlit_) {
    status_.SetSourceName(system_.names.blit);
    Log("screen: using %s capture", system_.names.blitLog);
  } else {
    status_.SetSourceName(system_.names.duplication);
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

void ScreenCapture::MarkPending(double now) {
  if (!pending_) pendingSince_ = now;
  pending_ = true;
}

void ScreenCapture::Deliver(double captureTime) { DeliverFrame(pipeline_, captureTime); }
