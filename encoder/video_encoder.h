// The encoder worker: takes the newest NV12 frame from a one-slot mailbox, opens an encoder
// for its size when needed, and hands every access unit to frameHandler. One exists for the
// whole process; its thread starts with the first frame.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/pipeline_types.h"
#include "base/text.h"
#include "base/worker_thread.h"
#include "encoder/encoder_adapter.h"

class VideoEncoder : public FrameSink {
 public:
  // platform: the encoders to search (CreateEncoderPlatform() in the program, a fake in
  // tests). Only its Unavailable() is called before the first frame; a platform that names
  // something missing gives the status text, and no thread ever starts.
  explicit VideoEncoder(std::unique_ptr<EncoderPlatform> platform);
  ~VideoEncoder() override;
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Copies width x height x 3 / 2 bytes of NV12 into the mailbox, replacing an unread frame.
  // Never waits for the encoder.
  void SubmitFrame(const uint8_t* data, int32_t width, int32_t height, double timestamp) override;
  // "starting", "no H.264 encoder", or the encoder's name with " (hardware)" / " (software)";
  // once an encoder has been left out for failing while it ran, followed by why.
  WideString EncoderStatus() const;
  // Ends the thread, waiting for it at most 2000 ms; true when it ended in time (or none
  // ran). No thread starts afterwards.
  bool Stop();

  // Set once before the first frame; called on the encoder thread.
  EncodedFrameHandler frameHandler;
  // Set once before the first frame; called on the encoder thread before each frame is
  // encoded: the rate to encode it at. Empty: SteadyRate of the ceiling.
  std::function<EncoderRate()> rateProvider;
  // False with "--encoder sw"; read by the encoder thread at every search.
  bool allowHardware = true;
  // An open encoder that has had no frame for this long is closed (until the next frame).
  static constexpr double kIdleCloseSeconds = 10.0;
  // Set before the first frame, like allowHardware; tests shorten it.
  double idleCloseSeconds = kIdleCloseSeconds;
  // Access units handed to frameHandler.
  std::atomic<int32_t> encodedCount{0};
  // The size the open encoder was opened for; written and read on the encoder thread only.
  int32_t codedWidth = 0;
  int32_t codedHeight = 0;
  // Raised by anyone who needs an IDR frame; taken by the encoder thread. Capitalised,
  // unlike the fields beside it, because it is the shared state of that name where the
  // link, the window and this thread meet, and is known by that name throughout.
  std::atomic<bool> KeyframeRequest{true};

 private:
  struct ThreadState;

  void ThreadMain();
  void RunPass(ThreadState& state);
  void HandleEvents(ThreadState& state);
  bool OpenFor(ThreadState& state, int32_t width, int32_t height, double timestamp, const EncoderRate& rate);
  bool FollowRate(ThreadState& state, const EncoderRate& wanted, double timestamp);
  bool WaitForFirstInputRequest(ThreadState& state);
  void Encode(ThreadState& state, double timestamp);
  void NoteInputDropped(ThreadState& state, const InputResult& result, bool forced);
  void ReturnToMailbox(ThreadState& state, double timestamp);
  std::chrono::milliseconds IdleWait(const ThreadState& state) const;
  void CloseWhenIdle(ThreadState& state);
  bool DrainOutput(ThreadState& state);
  bool CheckStall(ThreadState& state, bool frameWaits);
  void DropAfterErrorEvent(ThreadState& state, const EncoderEvent& event);
  void DropFailedEncoder(ThreadState& state);
  void CloseEncoder(ThreadState& state);
  void SetStatus(const WideString& status);

  std::unique_ptr<EncoderPlatform> platform_;

  mutable std::mutex lock_;
  std::vector<uint8_t> mailboxFrame_;
  double mailboxTime_ = 0;
  int32_t mailboxWidth_ = 0;
  int32_t mailboxHeight_ = 0;
  bool mailboxFresh_ = false;
  WideString encoderStatus_ = u"starting";
  bool unavailable_ = false;

  AutoResetEvent wakeEvent_;
  WorkerThread thread_;
  std::atomic<bool> stopRequested_{false};
};
