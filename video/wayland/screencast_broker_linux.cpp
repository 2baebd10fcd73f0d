#include <fcntl.h>
#include <unistd.h>

#include "base/log.h"
#include "video/wayland/screencast_broker.h"
#include "video/wayland/screencast_rules.h"

ScreenCastBroker::ScreenCastBroker(PortalFactory connect, TokenStore tokens,
                                   std::chrono::milliseconds retryFailedAfter)
    : connect_(std::move(connect)), tokens_(std::move(tokens)), retryFailedAfter_(retryFailedAfter) {}

ScreenCastBroker::~ScreenCastBroker() {
  stop_.store(true);
  if (asker_.joinable()) asker_.join();
  std::lock_guard<std::mutex> guard(lock_);
  CloseSession();
}

void ScreenCastBroker::SetChangeHandler(std::function<void()> changed) {
  std::lock_guard<std::mutex> guard(handlerLock_);
  changed_ = std::move(changed);
}

void ScreenCastBroker::Changed() {
  std::function<void()> changed;
  {
    std::lock_guard<std::mutex> guard(handlerLock_);
    changed = changed_;
  }
  if (changed) changed();
}

ScreenCastBroker::State ScreenCastBroker::Look(ScreenCastStream& stream) {
  std::lock_guard<std::mutex> guard(lock_);
  AskIfDue();
  stream = stream_;
  return state_;
}

std::string ScreenCastBroker::ProblemText() {
  std::lock_guard<std::mutex> guard(lock_);
  switch (state_) {
    case State::Refused:
      return kScreenSharingRefusedText;
    case State::Asking:
    case State::Idle:
      return kScreenSharingAskingText;
    default:
      return std::string();
  }
}

void ScreenCastBroker::AskAgain() {
  std::lock_guard<std::mutex> guard(lock_);
  if (state_ == State::Asking) return;  // the question is on the screen already
  CloseSession();
  StartAsking(false);
}

bool ScreenCastBroker::TakeRemote(int& fd, uint32_t& node) {
  std::lock_guard<std::mutex> guard(lock_);
  AskIfDue();
  if (state_ != State::Granted) return false;
  fd = fcntl(remoteFd_, F_DUPFD_CLOEXEC, 0);
  node = stream_.node;
  return fd >= 0;
}

void ScreenCastBroker::ReportLost() {
  std::lock_guard<std::mutex> guard(lock_);
  if (state_ != State::Granted) return;
  Log("screen: the screencast session ended");
  CloseSession();
  state_ = State::Idle;
}

bool ScreenCastBroker::SessionEnded() {
  std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
  if (!guard.owns_lock() || state_ != State::Granted || !portal_) return false;
  return portal_->SessionClosed();
}

void ScreenCastBroker::NoteSize(int32_t width, int32_t height) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ != State::Granted || (stream_.width == width && stream_.height == height)) return;
    Log("screen: the shared output is %dx%d now", width, height);
    stream_.width = width;
    stream_.height = height;
  }
  Changed();
}

// A portal that failed (not refused: that is the user's answer) may have been restarting, or
// busy ending the session just lost; it is not asked again at every pass.
void ScreenCastBroker::AskIfDue() {
  const bool failedLongAgo =
      state_ == State::Failed && std::chrono::steady_clock::now() - failedAt_ >= retryFailedAfter_;
  if (state_ == State::Idle || failedLongAgo) StartAsking(true);
}

void ScreenCastBroker::StartAsking(bool useStoredToken) {
  // The last question's thread has left Asking, so it is past lock_ and at most calls the
  // change handler, which takes only handlerLock_: the join cannot wait on us.
  if (asker_.joinable()) asker_.join();
  state_ = State::Asking;
  asker_ = std::thread([this, useStoredToken] { Ask(useStoredToken); });
}

void ScreenCastBroker::Ask(bool useStoredToken) {
  std::unique_ptr<ScreenCastPortal> portal = connect_ ? connect_() : nullptr;
  ScreenCastGrant grant;
  if (portal) {
    portal->SetStopFlag(&stop_);
    grant = OpenScreenCast(*portal, tokens_, useStoredToken);
  } else {
    Log("screen: no connection to the desktop portal");
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    switch (grant.kind) {
      case ScreenCastGrant::Granted:
        state_ = State::Granted;
        portal_ = std::move(portal);
        remoteFd_ = grant.remoteFd;
        stream_ = grant.stream;
        break;
      case ScreenCastGrant::Refused:
        state_ = State::Refused;
        break;
      default:
        state_ = State::Failed;
        failedAt_ = std::chrono::steady_clock::now();
        break;
    }
  }
  if (grant.kind != ScreenCastGrant::Stopped) Changed();
}

void ScreenCastBroker::CloseSession() {
  if (portal_) portal_->CloseSession();
  portal_.reset();
  if (remoteFd_ >= 0) close(remoteFd_);
  remoteFd_ = -1;
  stream_ = ScreenCastStream();
  if (state_ == State::Granted) state_ = State::Idle;
}
