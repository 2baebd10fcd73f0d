#include "encoder/video_encoder.h"

#include <chrono>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "base/log.h"
#include "encoder/encoder_settings.h"
#include "encoder/video_encoder_state.h"

namespace {

using encoder_settings::kFrameDuration;
using encoder_settings::kTicksPerSecond;

// An asynchronous encoder that cannot wake the thread is looked at every millisecond; one that
// wakes it on each event still lets the thread look at the clock now and then (the stall and
// idle rules). A synchronous one gives nothing between frames; without an encoder, nothing
// but a frame or the stop wakes the thread.
constexpr std::chrono::milliseconds kAsyncIdleWait{1};
constexpr std::chrono::milliseconds kWokenIdleWait{250};
constexpr std::chrono::milliseconds kSyncIdleWait{50};
constexpr std::chrono::milliseconds kNoEncoderWait{1000};
constexpr std::chrono::milliseconds kStopLimit{2000};
constexpr double kFirstInputRequestLimit = 0.5;  // seconds
constexpr std::chrono::milliseconds kEventPollSleep{1};

size_t Nv12Size(int32_t width, int32_t height) {
  return static_cast<size_t>(int64_t{width} * int64_t{height} * 3 / 2);
}

}  // namespace

VideoEncoder::VideoEncoder(std::unique_ptr<EncoderPlatform> platform) : platform_(std::move(platform)) {
  const WideString missing = platform_->Unavailable();
  unavailable_ = !missing.empty();
  if (unavailable_) encoderStatus_ = missing;
}

VideoEncoder::~VideoEncoder() { Stop(); }

void VideoEncoder::SubmitFrame(const uint8_t* data, int32_t width, int32_t height, double timestamp) {
  if (data == nullptr || width <= 0 || height <= 0) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopRequested_ || unavailable_) return;
    mailboxFrame_.assign(data, data + Nv12Size(width, height));
    mailboxTime_ = timestamp;
    mailboxWidth_ = width;
    mailboxHeight_ = height;
    mailboxFresh_ = true;
    if (!thread_.Exists()) thread_.Start([this] { ThreadMain(); });
  }
  wakeEvent_.Signal();
}

WideString VideoEncoder::EncoderStatus() const {
  std::lock_guard<std::mutex> guard(lock_);
  return encoderStatus_;
}

bool VideoEncoder::Stop() {
  {
    // Under the lock so that a concurrent SubmitFrame cannot start a thread after this.
    std::lock_guard<std::mutex> guard(lock_);
    stopRequested_ = true;
  }
  wakeEvent_.Signal();
  // Not under the lock: the thread takes it to read the mailbox on its way out.
  return thread_.Join(kStopLimit);
}

void VideoEncoder::SetStatus(const WideString& status) {
  std::lock_guard<std::mutex> guard(lock_);
  encoderStatus_ = status;
}

void VideoEncoder::ThreadMain() {
  platform_->ThreadBegin();
  {
    ThreadState state;
    while (!stopRequested_) RunPass(state);
    // Frames still inside the encoder are not drained: nobody waits for them.
    CloseEncoder(state);
  }
  platform_->ThreadEnd();
}

void VideoEncoder::CloseEncoder(ThreadState& state) {
  if (state.encoder) {
    state.encoder->Close();
    state.encoder.reset();
  }
  state.pendingInput = 0;
}

void VideoEncoder::HandleEvents(ThreadState& state) {
  while (state.encoder) {
    const EncoderEvent event = state.encoder->NextEvent();
    if (event.kind == EncoderEvent::None) return;
    state.stall.Heard(MonotonicSeconds());
    if (event.kind == EncoderEvent::NeedInput) {
      ++state.pendingInput;
    } else if (event.kind == EncoderEvent::HaveOutput) {
      DrainOutput(state);  // drops the encoder if the announced output cannot be had
    } else if (event.kind == EncoderEvent::Error) {
      DropAfterErrorEvent(state, event);
    }
  }
}

// "A serious error ... at any time": the encoder is not to be trusted with another frame.
void VideoEncoder::DropAfterErrorEvent(ThreadState& state, const EncoderEvent& event) {
  Log("encoder: the encoder reported an error (event 0x%08lx), reopening", static_cast<unsigned long>(event.code));
  DropFailedEncoder(state);
}

void VideoEncoder::RunPass(ThreadState& state) {
  if (state.encoder && state.encoder->IsAsync()) HandleEvents(state);

  bool taken = false;
  bool frameWaits = false;
  int32_t width = 0;
  int32_t height = 0;
  double timestamp = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // An asynchronous encoder that has not asked for input leaves a frame of its own size in
    // the mailbox, where a newer frame may still replace it.
    const bool leave = state.encoder && state.encoder->IsAsync() && state.pendingInput <= 0 &&
                       mailboxWidth_ == codedWidth && mailboxHeight_ == codedHeight;
    if (mailboxFresh_ && !leave) {
      std::swap(mailboxFrame_, state.workFrame);
      mailboxFresh_ = false;
      width = mailboxWidth_;
      height = mailboxHeight_;
      timestamp = mailboxTime_;
      taken = true;
    }
    frameWaits = mailboxFresh_ && leave;
  }
  if (!taken) {
    // A stalled encoder is dropped; the waiting frame then opens the next one at once.
    if (CheckStall(state, frameWaits)) return;
    if (!frameWaits) CloseWhenIdle(state);
    wakeEvent_.Wait(IdleWait(state));
    return;
  }
  state.stall.FrameTaken();
  state.lastFrameTime = MonotonicSeconds();

  const EncoderRate wanted = rateProvider ? rateProvider() : SteadyRate(encoder_settings::kCeilingBitRate);
  const bool sameSize = state.encoder && width == codedWidth && height == codedHeight;
  if (!sameSize) {
    // No new search for a size that just found nothing; another size searches again.
    if (state.failedSearch && width == state.failedWidth && height == state.failedHeight) return;
    if (!OpenFor(state, width, height, timestamp, wanted)) return;
  } else if (!FollowRate(state, wanted, timestamp)) {
    return;
  }
  Encode(state, timestamp);
}

bool VideoEncoder::OpenFor(ThreadState& state, int32_t width, int32_t height, double timestamp,
                           const EncoderRate& rate) {
  CloseEncoder(state);
  state.sets.EncoderOpened();
  state.inputDropLogged = false;
  state.outputLossLogged = false;
  state.outputBufferLogged = false;
  codedWidth = width;
  codedHeight = height;
  state.timeBase = timestamp;
  const std::vector<WideString>& skipped = state.failures.Skipped(MonotonicSeconds());
  state.encoder = platform_->FindEncoder(width, height, allowHardware, skipped, rate);
  if (!state.encoder && allowHardware) state.encoder = platform_->FindEncoder(width, height, false, skipped, rate);
  if (!state.encoder) {
    Log("encoder: no H.264 encoder for %dx%d", static_cast<int>(width), static_cast<int>(height));
    state.failedSearch = true;
    state.failedWidth = width;
    state.failedHeight = height;
    SetStatus(u"no H.264 encoder" + state.failures.Note());
    return false;
  }
  state.failedSearch = false;
  state.rate = rate;
  state.rateRefused = false;
  state.outputsSinceKeyframe = 0;
  state.eventsWake = state.encoder->IsAsync() && state.encoder->WakeOnEvent([this] { wakeEvent_.Signal(); });
  SetStatus(state.encoder->Name() +
            (state.encoder->IsHardware() ? WideString(u" (hardware)") : WideString(u" (software)")) +
            state.failures.Note());
  // Every new encoder starts with an IDR frame, so the phone can decode from its first output.
  KeyframeRequest = true;
  state.stall.Opened(MonotonicSeconds());
  return !state.encoder->IsAsync() || WaitForFirstInputRequest(state);
}

// False when the encoder reported an error meanwhile and was dropped.
bool VideoEncoder::WaitForFirstInputRequest(ThreadState& state) {
  const double start = MonotonicSeconds();
  while (state.pendingInput <= 0 && MonotonicSeconds() - start < kFirstInputRequestLimit) {
    const EncoderEvent event = state.encoder->NextEvent();
    if (event.kind == EncoderEvent::None) {
      // A wake may also be a frame's: the loop looks again either way.
      if (state.eventsWake) {
        const double left = kFirstInputRequestLimit - (MonotonicSeconds() - start);
        wakeEvent_.Wait(std::chrono::milliseconds(static_cast<int64_t>(left * 1000) + 1));
      } else {
        std::this_thread::sleep_for(kEventPollSleep);
      }
      continue;
    }
    state.stall.Heard(MonotonicSeconds());
    if (event.kind == EncoderEvent::NeedInput) {
      ++state.pendingInput;
    } else if (event.kind == EncoderEvent::Error) {
      DropAfterErrorEvent(state, event);
      return false;
    }
  }
  return true;
}

void VideoEncoder::Encode(ThreadState& state, double timestamp) {
  OpenedEncoder& encoder = *state.encoder;
  const bool forced = KeyframeRequest.exchange(false);
  if (forced) encoder.ForceKeyframe();

  const size_t size = Nv12Size(codedWidth, codedHeight);
  const int64_t sampleTime = static_cast<int64_t>((timestamp - state.timeBase) * kTicksPerSecond + 0.5);
  InputResult result = encoder.ProcessInput(state.workFrame.data(), size, sampleTime, kFrameDuration);
  if (result.kind == InputResult::BufferFailed) {
    NoteInputDropped(state, result, forced);
    return;
  }

  if (encoder.IsAsync()) {
    if (result.kind == InputResult::NotAccepting) {
      // "Not now", as an asynchronous encoder answers an input it did not ask for (the first
      // frame after a first request that came late): the frame waits for the next request.
      state.pendingInput = 0;
      if (forced) KeyframeRequest = true;
      ReturnToMailbox(state, timestamp);
      return;
    }
    // After a first request that never came the frame went in unasked; counting it would
    // leave the encoder's next request cancelling a debt instead of letting a frame in.
    if (result.kind == InputResult::Ok && state.pendingInput > 0) --state.pendingInput;
  } else {
    if (result.kind == InputResult::NotAccepting) {
      while (DrainOutput(state)) {
      }
      result = encoder.ProcessInput(state.workFrame.data(), size, sampleTime, kFrameDuration);
    }
    while (DrainOutput(state)) {
    }
  }

  if (result.kind == InputResult::BufferFailed) {
    NoteInputDropped(state, result, forced);
  } else if (result.kind != InputResult::Ok) {
    Log("encoder: the encoder refused a picture (ProcessInput 0x%08lx), reopening",
        static_cast<unsigned long>(result.code));
    DropFailedEncoder(state);
  }
}

std::chrono::milliseconds VideoEncoder::IdleWait(const ThreadState& state) const {
  if (!state.encoder) return kNoEncoderWait;
  if (!state.encoder->IsAsync()) return kSyncIdleWait;
  return state.eventsWake ? kWokenIdleWait : kAsyncIdleWait;
}

// With no phone watching the source sends no frames: an encoder left open then holds its
// device (a hardware encoder keeps part of the GPU awake) for nothing. The next frame opens
// one again, and starts with an IDR frame as every opening does.
void VideoEncoder::CloseWhenIdle(ThreadState& state) {
  if (!state.encoder || MonotonicSeconds() - state.lastFrameTime < idleCloseSeconds) return;
  Log("encoder: no frame for %.0f s, closed until the next one", idleCloseSeconds);
  CloseEncoder(state);
}

void VideoEncoder::ReturnToMailbox(ThreadState& state, double timestamp) {
  std::lock_guard<std::mutex> guard(lock_);
  if (mailboxFresh_) return;  // a newer frame took its place
  std::swap(mailboxFrame_, state.workFrame);
  mailboxTime_ = timestamp;
  mailboxWidth_ = codedWidth;
  mailboxHeight_ = codedHeight;
  mailboxFresh_ = true;
}

// A stalled asynchronous encoder (StallWatch) is dropped like one that failed.
bool VideoEncoder::CheckStall(ThreadState& state, bool frameWaits) {
  if (!state.stall.Stalled(frameWaits, MonotonicSeconds())) return false;
  Log("encoder: no event for %.0f s while frames wait, reopening", StallWatch::kStallLimit);
  DropFailedEncoder(state);
  return true;
}

// A failure of the open encoder while it ran: it is closed and counted against it, and the
// coded size is forgotten so that the next frame searches again.
void VideoEncoder::DropFailedEncoder(ThreadState& state) {
  const WideString identity = state.encoder->Identity();
  // Transforms of the process itself may come without a name.
  const WideString label = state.encoder->Name().empty() ? identity : state.encoder->Name();
  CloseEncoder(state);
  codedWidth = 0;
  codedHeight = 0;
  state.failures.Count(identity, label, MonotonicSeconds());
}

void VideoEncoder::NoteInputDropped(ThreadState& state, const InputResult& result, bool forced) {
  // Nothing reached the encoder, so it stays usable. A keyframe this frame was to be is
  // asked for again, whatever the encoder makes of a request without an input after it.
  if (forced) KeyframeRequest = true;
  if (state.inputDropLogged) return;
  Log("encoder: a picture could not be handed to the encoder (0x%08lx), dropped",
      static_cast<unsigned long>(result.code));
  state.inputDropLogged = true;
}
