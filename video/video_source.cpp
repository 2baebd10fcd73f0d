#include "video/video_source.h"

#include <chrono>

#include "base/log.h"
#include "base/os_services.h"

namespace {

constexpr std::chrono::milliseconds kJoinLimit{3000};
constexpr int32_t kIdlePollMs = 10;

}  // namespace

VideoSource::VideoSource(PatternCanvasFactory makeCanvas, PatternClock clock)
    : makeCanvas_(makeCanvas), clock_(std::move(clock)) {}

VideoSource::~VideoSource() { Stop(); }

bool VideoSource::Stop() {
  if (stopRequested) stopRequested->store(true);
  if (!thread.Exists()) return true;
  const bool ended = thread.Join(kJoinLimit);
  if (!ended) Log("screen: capture thread did not end within %lld ms", static_cast<long long>(kJoinLimit.count()));
  return ended;
}

void VideoSource::StartScreen(int32_t displayId) { Start(kScreenMode, displayId, true); }

void VideoSource::StartPattern() { Start(kPatternMode, 0, false); }

void VideoSource::Start(Mode newMode, int32_t displayId, bool setDisplay) {
  Stop();
  mode = newMode;
  if (setDisplay) requestedDisplayId = displayId;
  stopRequested = std::make_shared<std::atomic<bool>>(false);
  const Mode runMode = mode;
  const int32_t runDisplay = requestedDisplayId;
  std::shared_ptr<std::atomic<bool>> stop = stopRequested;
  thread.Start([this, runMode, runDisplay, stop] { ThreadMain(runMode, runDisplay, stop); });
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
  SetStatus(u"pattern", std::string());
  std::unique_ptr<PatternCanvas> canvas = makeCanvas_ ? makeCanvas_() : nullptr;
  if (!canvas) {
    Log("pattern: no canvas on this system");
    return;
  }
  SyncPattern pattern(*canvas, encoder, soundSink, sendSound, clock_);
  pattern.Run(stop);
}

// Screen capture fills this: enumerate the displays, pick displayId, copy frames until stop.
// Until then the run only waits for its stop, touching neither status nor log.
void VideoSource::RunScreenCapture(int32_t displayId, const std::atomic<bool>& stop) {
  (void)displayId;
  while (!stop.load()) clock_.sleep(kIdlePollMs);
}

void VideoSource::SetStatus(const WideString& source, const std::string& problem) {
  std::lock_guard<std::mutex> guard(statusLock);
  sourceName = source;
  problemText = problem;
}

WideString VideoSource::ReadSourceName() const {
  std::lock_guard<std::mutex> guard(statusLock);
  return sourceName;
}

std::string VideoSource::ReadProblemText() const {
  std::lock_guard<std::mutex> guard(statusLock);
  return problemText;
}
