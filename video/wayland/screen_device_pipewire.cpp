// Frames come from the compositor only when the screen changes; each is kept as the
// dequeued buffer itself (the image copy), not copied, until a newer one replaces it or the
// capture reads it into the canvas, so a changing screen costs one copy a sent frame. The
// stream runs on a PipeWire thread loop of its own; what the capture thread reads of it is
// taken under that loop's lock. The compositor draws the pointer into the frames (embedded
// cursor mode), so nothing is drawn here.
#include "video/wayland/screen_device_pipewire.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/log.h"

namespace {

constexpr int32_t kMaxSide = 16384;
constexpr int32_t kBuffersWanted = 4;

void InitPipeWire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

const char* FormatName(uint32_t format) {
  switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
      return "BGRx";
    case SPA_VIDEO_FORMAT_BGRA:
      return "BGRA";
    case SPA_VIDEO_FORMAT_RGBx:
      return "RGBx";
    case SPA_VIDEO_FORMAT_RGBA:
      return "RGBA";
    default:
      return "another format";
  }
}

bool SwapsRedBlue(uint32_t format) { return format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA; }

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
  static const pw_registry_events& RegistryEvents();
  static void OnGlobalRemoved(void* data, uint32_t id);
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
  // The registry tells when the shared output's node goes away (its backend ended): the
  // stream itself only pauses then, waiting for a source that will not come back.
  pw_registry* registry_ = nullptr;
  spa_hook registryListener_ = {};
  uint32_t node_ = 0;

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

void PipeWireScreenDevice::OnGlobalRemoved(void* data, uint32_t id) {
  auto* self = static_cast<PipeWireScreenDevice*>(data);
  if (id != self->node_) return;
  Log("screen: the shared output's PipeWire node %u is gone", id);
  self->MarkLost();
}

const pw_registry_events& PipeWireScreenDevice::RegistryEvents() {
  static const pw_registry_events events = [] {
    pw_registry_events e = {};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global_remove = OnGlobalRemoved;
    return e;
  }();
  return events;
}

void PipeWireScreenDevice::OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
  auto* self = static_cast<PipeWireScreenDevice*>(data);
  if (state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED) return;
  Log("screen: PipeWire stream %s%s%s", pw_stream_state_as_string(state), error ? ": " : "", error ? error : "");
  self->MarkLost();
}

void PipeWireScreenDevice::OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
  auto* self = static_cast<PipeWireScreenDevice*>(data);
  if (!param || id != SPA_PARAM_Format) return;
  uint32_t mediaType = 0;
  uint32_t mediaSubtype = 0;
  if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
      mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
    return;
  }
  spa_video_info_raw info = {};
  if (spa_format_video_raw_parse(param, &info) < 0) return;
  const int32_t w = static_cast<int32_t>(info.size.width);
  const int32_t h = static_cast<int32_t>(info.size.height);
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return;
  self->format_ = info.format;
  self->imageWidth_ = w;
  self->imageHeight_ = h;
  Log("screen: PipeWire sends %s %dx%d", FormatName(info.format), w, h);

  uint8_t storage[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  const int32_t stride = w * 4;
  const spa_pod* params[2];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(kBuffersWanted, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * h), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
      SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
  pw_stream_update_params(self->stream_, params, 2);
  self->broker_.NoteSize(w, h);
}

void PipeWireScreenDevice::OnProcess(void* data) {
  auto* self = static_cast<PipeWireScreenDevice*>(data);
  pw_buffer* newest = nullptr;
  while (pw_buffer* b = pw_stream_dequeue_buffer(self->stream_)) {
    if (newest) pw_stream_queue_buffer(self->stream_, newest);
    newest = b;
  }
  if (!newest) return;
  spa_buffer* buffer = newest->buffer;
  const spa_data& d = buffer->datas[0];
  const auto* header = static_cast<const spa_meta_header*>(
      spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
  const bool corrupted = (header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED)) || !d.chunk ||
                         (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
  if (!d.data || corrupted || d.chunk->size == 0) {
    pw_stream_queue_buffer(self->stream_, newest);
    return;
  }
  if (self->held_) pw_stream_queue_buffer(self->stream_, self->held_);
  self->held_ = newest;
  self->haveImage_ = true;
  {
    std::lock_guard<std::mutex> guard(self->lock_);
    self->newFrame_ = true;
    self->pts_ = header ? header->pts : 0;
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
    node_ = node;
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    if (registry_) pw_registry_add_listener(registry_, &registryListener_, &RegistryEvents(), this);
    stream_ = pw_stream_new(core_, "QUORVEN Link screen",
                            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                              PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  }
  int r = -EINVAL;
  if (stream_) {
    pw_stream_add_listener(stream_, &listener_, &Events(), this);
    uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    spa_rectangle defaultSize = SPA_RECTANGLE(static_cast<uint32_t>(width_ > 0 ? width_ : 1920),
                                              static_cast<uint32_t>(height_ > 0 ? height_ : 1080));
    spa_rectangle minSize = SPA_RECTANGLE(1, 1);
    spa_rectangle maxSize = SPA_RECTANGLE(kMaxSide, kMaxSide);
    spa_fraction noRate = SPA_FRACTION(0, 1);
    spa_fraction defaultMax = SPA_FRACTION(60, 1);
    spa_fraction minMax = SPA_FRACTION(1, 1);
    spa_fraction maxMax = SPA_FRACTION(360, 1);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&noRate), SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defaultMax, &minMax, &maxMax)));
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
  if (registry_) {
    spa_hook_remove(&registryListener_);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
  }
  registry_ = nullptr;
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
    const spa_data& d = held_->buffer->datas[0];
    const int32_t stride = d.chunk->stride > 0 ? d.chunk->stride : imageWidth_ * 4;
    const int32_t w = imageWidth_ < canvasWidth_ ? imageWidth_ : canvasWidth_;
    int32_t h = imageHeight_ < canvasHeight_ ? imageHeight_ : canvasHeight_;
    const size_t offset = d.chunk->offset;
    // Never read past the mapped memory, whatever the chunk claims.
    if (offset < d.maxsize && stride > 0 && static_cast<size_t>(stride) >= static_cast<size_t>(w) * 4) {
      const size_t rows = (d.maxsize - offset) / static_cast<size_t>(stride);
      if (static_cast<size_t>(h) > rows) h = static_cast<int32_t>(rows);
      const auto* src = static_cast<const uint8_t*>(d.data) + offset;
      const bool swap = SwapsRedBlue(format_);
      for (int32_t r = 0; r < h; ++r) {
        const uint8_t* in = src + static_cast<size_t>(r) * stride;
        uint8_t* out = canvas_.data() + static_cast<size_t>(r) * canvasWidth_ * 4;
        if (!swap) {
          std::memcpy(out, in, static_cast<size_t>(w) * 4);
          continue;
        }
        for (int32_t c = 0; c < w; ++c) {
          out[c * 4 + 0] = in[c * 4 + 2];
          out[c * 4 + 1] = in[c * 4 + 1];
          out[c * 4 + 2] = in[c * 4 + 0];
          out[c * 4 + 3] = in[c * 4 + 3];
        }
      }
      copied = true;
    }
  }
  pw_thread_loop_unlock(loop_);
  return copied;
}

}  // namespace

std::unique_ptr<ScreenDevice> CreatePipeWireScreenDevice(const DisplayTarget& display, ScreenCastBroker& broker) {
  return std::make_unique<PipeWireScreenDevice>(display, broker);
}
