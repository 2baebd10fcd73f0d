#include "video/video_source.h"

#include <chrono>

#include "base/log.h"
#include "base/os_services.h"

namespace {

constexpr std::chrono::milliseconds kJoinLimit{3000};

}  // namespace

VideoSource::VideoSource(PatternCanvasFactory makeCanvas, ScreenSystem screen, PacingClock clock)
    : makeCanvas_(makeCanvas), screen_(std::move(screen)), clock_(std::move(clock)) {}

VideoSource::~VideoSource() { Stop(); }

bool VideoSource::Stop() {
  if (stopRequested_) stopRequested_->store(true);
  if (!thread_.Exists()) return true;
  const bool ended = thread_.Join(kJoinLimit);
  if (!ended) Log("screen: capture thread did not end within %lld ms", static_cast<long long>(kJoinLimit.count()));
  return ended;
}

void VideoSource::StartScreen(int32_t displayId) { Start(kScreenMode, displayId, true); }

void VideoSource::StartPattern() { Start(kPatternMode, 0, false); }

void VideoSource::Start(Mode newMode, int32_t displayId, bool setDisplay) {
  Stop();
  mode_ = newMode;
  if (setDisplay) requestedDisplayId_ = displayId;
  stopRequested_ = std::make_shared<std::atomic<bool>>(false);
  const Mode runMode = mode_;
  const int32_t runDisplay = requestedDisplayId_;
  std::shared_ptr<std::atomic<bool>> stop = stopRequested_;
  thread_.Start([this, runMode, runDisplay, stop] { ThreadMain(runMode, runDisplay, stop); });
}

void VideoSource::ThreadMain(Mode runMode, int32_t displayId, std::shared_ptr<std::atomic<bool>> stop) {
  SetCurrentThreadPriority(ThreadPriority::AboveNormal);
  if (runMode == kPatternMode) {
    RunPattern(*stop);
  } else {
    RunScreenCapture(displayId, *stop);
  }
}

void VideoSource::RunPattern(const std::atomic<bool>& stop) {
  status_.SetSourceName(u"pattern");
  status_.SetProblemText(std::string());
  std::unique_ptr<PatternCanvas> canvas = makeCanvas_ ? makeCanvas_() : nullptr;
  if (!canvas) {
    Log("pattern: no canvas on this system");
    return;
  }
  SyncPattern pattern(*canvas, encoder, soundSink, sendSound, clock_);
  pattern.Run(stop);
}

void VideoSource::RunScreenCapture(int32_t displayId, const std::atomic<bool>& stop) {
  ScreenCapture capture(screen_, encoder, resendRequested, status_, clock_);
  capture.SetWatching(&phoneWatching);
  capture.Run(displayId, stop);
}

WideString VideoSource::ReadSourceName() const { return status_.SourceName(); }

std::string VideoSource::ReadProblemText() const { return status_.ProblemText(); }
