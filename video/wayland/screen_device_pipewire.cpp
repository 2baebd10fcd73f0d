// Frames come from the compositor only when the screen changes; each is kept as the
// dequeued buffer itself (the image copy), not copied, until a newer one replaces it or the
// capture reads it into the canvas, so a changing screen costs one copy a sent frame. The
// stream runs on a PipeWire thread loop of its own; what the capture thread reads of it is
// taken under that loop's lock. The compositor draws the pointer into the frames (embedded
// cursor mode), so nothing is drawn here.
#include "video/wayland/screen_device_pipewire.h"

#include <pipewire/pipewire.h>
#include <spa/utils/result.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "video/wayland/node_watch_pipewire.h"
#include "video/wayland/stream_buffers_pipewire.h"
#include "video/wayland/stream_params_pipewire.h"

namespace {

void InitPipeWire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

class PipeWireScreenDevice : public ScreenDevice {
 public:
  PipeWireScreenDevice(const DisplayTarget& target, ScreenCastBroker& broker)
      : broker_(broker), width_(target.width), height_(target.height) {}
  ~PipeWireScreenDevice() override { ReleaseDuplication(); }

  bool OpenCanvas(int32_t width, int32_t height) override {
    if (width <= 0 || height <= 0) return false;
    canvasWidth_ = width;
    canvasHeight_ = height;
    canvas_.assign(static_cast<size_t>(width) * height * 4, 0);
    return true;
  }
  uint8_t* CanvasPixels() override { return canvas_.data(); }
  DuplicationResult SetUpDuplication() override;
  void ReleaseDuplication() override;
  AcquireResult AcquireFrame(int32_t timeoutMs) override;
  bool HasImageCopy() const override { return loop_ != nullptr && haveImage_; }
  bool CopyImageToCanvas() override;
  BlitResult Blit() override { return {BlitResult::Blocked, 0}; }  // Wayland offers no plain copy
  void FinishCanvas() override {}

 private:
  static const pw_stream_events& Events();
  static void OnStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error);
  static void OnParamChanged(void* data, uint32_t id, const spa_pod* param);
  static void OnProcess(void* data);
  static void OnRemoveBuffer(void* data, pw_buffer* buffer);
  static void OnNodeGone(void* data);
  void MarkLost();
  void Notify();

  ScreenCastBroker& broker_;
  const int32_t width_;
  const int32_t height_;
  int32_t canvasWidth_ = 0;
  int32_t canvasHeight_ = 0;
  std::vector<uint8_t> canvas_;

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_hook listener_ = {};
  PipeWireNodeWatch nodeWatch_;

  // Owned by the loop's thread, read by the capture thread under the loop's lock.
  pw_buffer* held_ = nullptr;
  uint32_t format_ = SPA_VIDEO_FORMAT_UNKNOWN;
  int32_t imageWidth_ = 0;
  int32_t imageHeight_ = 0;
  std::atomic<bool> haveImage_{false};

  // What the loop's thread tells the waiting acquire.
  std::mutex lock_;
  std::condition_variable changed_;
  bool newFrame_ = false;
  int64_t pts_ = 0;
  bool lost_ = false;
};

const pw_stream_events& PipeWireScreenDevice::Events() {
  static const pw_stream_events events = [] {
    pw_stream_events e = {};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = OnStateChanged;
    e.param_changed = OnParamChanged;
    e.process = OnProcess;
    e.remove_buffer = OnRemoveBuffer;
    return e;
  }();
  return events;
}

void PipeWireScreenDevice::Notify() { changed_.notify_all(); }

void PipeWireScreenDevice::MarkLost() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    lost_ = true;
  }
  Notify();
}

void PipeWireScreenDevice::OnNodeGone(void* data) { static_cast<PipeWireScreenDevice*>(data)->MarkLost(); }

void PipeWireScreenDevice::OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
  auto* self = static_cast<PipeWireScreenDevice*>(data);
  if (state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED) return;
  Log("screen: PipeWire stream %s%s%s", pw_stream_state_as_string(state), error ? ": " : "", error ? error : "");
  self->MarkLost();
}

void PipeWireScreenDevice::OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
  auto* self = static_cast<PipeWireScreenDevice*>(data);
  if (!param || id != SPA_PARAM_Format) return;
  spa_video_info_raw info = {};
  int32_t w = 0;
  int32_t h = 0;
  if (!ParseScreenFormat(param, info, w, h)) return;
  self->format_ = info.format;
  self->imageWidth_ = w;
  self->imageHeight_ = h;
  Log("screen: PipeWire sends %s %dx%d", ScreenFormatName(info.format), w, h);

  uint8_t storage[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  const spa_pod* params[2];
  BuildScreenBufferParams(b, w, h, params);
  pw_stream_update_params(self->stream_, params, 2);
  self->broker_.NoteSize(w, h);
}

void PipeWireScreenDevice::OnProcess(void* data) {
  auto* self = static_cast<PipeWireScreenDevice*>(data);
  pw_buffer* newest = DequeueNewestBuffer(self->stream_);
  if (!newest) return;
  int64_t pts = 0;
  if (!HoldsImage(*newest, pts)) {
    pw_stream_queue_buffer(self->stream_, newest);
    return;
  }
  if (self->held_) pw_stream_queue_buffer(self->stream_, self->held_);
  self->held_ = newest;
  self->haveImage_ = true;
  {
    std::lock_guard<std::mutex> guard(self->lock_);
    self->newFrame_ = true;
    self->pts_ = pts;
  }
  self->Notify();
}

// The stream takes its buffers back when the format changes or the source goes away; the one
// kept as the image copy goes with them.
void PipeWireScreenDevice::OnRemoveBuffer(void* data, pw_buffer* buffer) {
  auto* self = static_cast<PipeWireScreenDevice*>(data);
  if (buffer != self->held_) return;
  self->held_ = nullptr;
  self->haveImage_ = false;
}

DuplicationResult PipeWireScreenDevice::SetUpDuplication() {
  ReleaseDuplication();
  int fd = -1;
  uint32_t node = 0;
  if (!broker_.TakeRemote(fd, node)) return {DuplicationResult::Failed, 0};
  InitPipeWire();
  {
    std::lock_guard<std::mutex> guard(lock_);
    newFrame_ = false;
    lost_ = false;
  }
  loop_ = pw_thread_loop_new("qv-screencast", nullptr);
  if (!loop_ || pw_thread_loop_start(loop_) < 0) {
    Log("screen: no PipeWire thread loop");
    close(fd);
    ReleaseDuplication();
    return {DuplicationResult::Failed, 0};
  }
  pw_thread_loop_lock(loop_);
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  // The core owns the descriptor from here on, also when connecting fails.
  core_ = context_ ? pw_context_connect_fd(context_, fd, nullptr, 0) : nullptr;
  if (!context_) close(fd);
  const int err = core_ ? 0 : errno;
  if (core_) {
    nodeWatch_.Start(core_, node, OnNodeGone, this);
    stream_ = pw_stream_new(core_, "QUORVEN Link screen",
                            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                              PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  }
  int r = -EINVAL;
  if (stream_) {
    pw_stream_add_listener(stream_, &listener_, &Events(), this);
    uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    const spa_pod* params[1];
    params[0] = BuildScreenFormatOffer(b, width_, height_);
    r = pw_stream_connect(stream_, PW_DIRECTION_INPUT, node,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                          params, 1);
  }
  pw_thread_loop_unlock(loop_);
  if (!core_ || r < 0) {
    Log("screen: PipeWire connect to node %u failed (%s)", node, spa_strerror(core_ ? r : -err));
    ReleaseDuplication();
    broker_.ReportLost();
    return {DuplicationResult::Failed, static_cast<uint32_t>(core_ ? -r : err)};
  }
  return {DuplicationResult::Ok, 0};
}

void PipeWireScreenDevice::ReleaseDuplication() {
  if (!loop_) return;
  pw_thread_loop_lock(loop_);
  if (stream_) {
    if (held_) pw_stream_queue_buffer(stream_, held_);
    held_ = nullptr;
    spa_hook_remove(&listener_);
    pw_stream_destroy(stream_);
  }
  stream_ = nullptr;
  nodeWatch_.Stop();
  if (core_) pw_core_disconnect(core_);
  core_ = nullptr;
  haveImage_ = false;
  pw_thread_loop_unlock(loop_);
  pw_thread_loop_stop(loop_);
  if (context_) pw_context_destroy(context_);
  context_ = nullptr;
  pw_thread_loop_destroy(loop_);
  loop_ = nullptr;
}

AcquireResult PipeWireScreenDevice::AcquireFrame(int32_t timeoutMs) {
  if (!loop_) return {AcquireResult::Lost, 0};
  bool lost = broker_.SessionEnded();
  AcquireResult result;
  {
    std::unique_lock<std::mutex> guard(lock_);
    if (!lost) {
      changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                        [this] { return newFrame_ || lost_; });
    }
    lost = lost || lost_;
    if (!lost && newFrame_) {
      newFrame_ = false;
      result.kind = AcquireResult::Acquired;
      result.newImage = true;
      // The header's time is CLOCK_MONOTONIC in nanoseconds, the clock MonotonicSeconds reads.
      result.presentTime = pts_ > 0 ? CounterToSeconds(pts_, 1000000000) : 0.0;
    }
  }
  if (lost) {
    broker_.ReportLost();
    return {AcquireResult::Lost, 0};
  }
  return result;
}

bool PipeWireScreenDevice::CopyImageToCanvas() {
  if (!loop_) return false;
  pw_thread_loop_lock(loop_);
  bool copied = false;
  if (held_ && !canvas_.empty()) {
    copied = CopyImageRows(held_->buffer->datas[0], format_, imageWidth_, imageHeight_, canvas_.data(), canvasWidth_,
                           canvasHeight_);
  }
  pw_thread_loop_unlock(loop_);
  return copied;
}

}  // namespace

std::unique_ptr<ScreenDevice> CreatePipeWireScreenDevice(const DisplayTarget& display, ScreenCastBroker& broker) {
  return std::make_unique<PipeWireScreenDevice>(display, broker);
}
