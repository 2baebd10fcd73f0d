// The Linux sound device: records the monitor of PulseAudio's default sink (what the PC
// plays), 48 kHz stereo float converted by the server where it will, else the sink's own
// format converted by the capture thread. The main loop is PulseAudio's plain one, pumped
// without blocking from the capture thread, so no call can hold up a stop and no locks are
// needed. PipeWire's Pulse server serves this too.
#include "audio/sound_device_pulse.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <string>
#include <thread>

#include "audio/stream_clock.h"
#include "base/clock.h"

namespace {

// About 10 ms per fragment: small enough that a block reaches the packetizer soon after it
// was played, large enough that the server does not wake us for every few frames.
constexpr pa_usec_t kFragmentUs = 10000;
// Connecting and asking the server run on a local socket; a server that does not answer in
// this time counts as gone.
constexpr double kServerAnswerSeconds = 1.5;
// Bounds how much a single pump dispatches, so a chatty server cannot starve the poll.
constexpr int kPumpLimit = 64;

class PulseSoundDevice : public SoundDevice {
 public:
  explicit PulseSoundDevice(const PulseDeviceOptions& options) : options_(options) {}
  ~PulseSoundDevice() override { EndPeriod(); }

  void ThreadBegin() override {}
  void ThreadEnd() override { EndPeriod(); }

  PeriodResult BeginPeriod(WideString& deviceId) override {
    PeriodResult result;
    // Until the server answers, there is none to be had: no socket, no daemon, refused.
    result.kind = PeriodResult::NoServer;
    result.code = PA_ERR_CONNECTIONREFUSED;
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) return result;
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "QUORVEN Link");
    if (context_ == nullptr) return result;
    // No autospawn: a missing server is said, not started behind the user's back.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      result.code = FailureCode();
      return result;
    }
    const bool ready = PumpUntil([this] {
      const pa_context_state_t s = pa_context_get_state(context_);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!ready || pa_context_get_state(context_) != PA_CONTEXT_READY) {
      result.code = ready ? FailureCode() : static_cast<uint32_t>(PA_ERR_TIMEOUT);
      return result;
    }
    result.kind = PeriodResult::NoDevice;
    result.code = PA_ERR_NOENTITY;

    // The default sink now, and from now on through the server's change events.
    pa_context_set_subscribe_callback(context_, &PulseSoundDevice::OnServerEvent, this);
    Finish(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr));
    if (!Finish(pa_context_get_server_info(context_, &PulseSoundDevice::OnServerInfo, this)) ||
        defaultSink_.empty()) {
      return result;
    }
    const std::string sink = defaultSink_;
    deviceId = ToWide(sink);
    sinkSpecKnown_ = false;
    Finish(pa_context_get_sink_info_by_name(context_, sink.c_str(), &PulseSoundDevice::OnSinkInfo, this));
    const std::string monitor = sink + ".monitor";

    result.kind = PeriodResult::Failed;
    uint32_t code = PA_ERR_NOENTITY;
    if (!options_.deviceFormatOnly) {
      pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, 48000, 2};
      if (OpenStream(monitor, sampleSpec, code)) {
        result.kind = PeriodResult::Ok;
        result.format = CaptureFormat{true, 48000, 2, 4, SampleKind::Float};
      }
    }
    if (result.kind != PeriodResult::Ok && sinkSpecKnown_) {
      CaptureFormat format;
      pa_sample_spec sampleSpec = DeviceSpec(sinkSpec_, format);
      if (OpenStream(monitor, sampleSpec, code)) {
        result.kind = PeriodResult::Ok;
        result.format = format;
      }
    }
    if (result.kind == PeriodResult::Ok) {
      frameBytes_ = result.format.bytesPerSample * result.format.channels;
      byteRate_ = frameBytes_ * result.format.rate;
      streamClock_.Reset();
      streamClock_.SetRate(result.format.rate);
    } else {
      result.code = code;
    }
    return result;
  }

  void EndPeriod() override {
    if (stream_ != nullptr) {
      if (lent_) pa_stream_drop(stream_);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    lent_ = false;
    if (context_ != nullptr) {
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    if (loop_ != nullptr) {
      pa_mainloop_free(loop_);
      loop_ = nullptr;
    }
    defaultSink_.clear();
    defaultAnnounced_ = false;
  }

  // The monitor delivers silence while nothing plays: no keep-alive stream is needed.
  void TopUpKeepAlive() override {}

  PacketResult NextPacket(CapturedPacket& packet) override {
    PacketResult result;
    Pump();
    if (pa_context_get_state(context_) != PA_CONTEXT_READY || pa_stream_get_state(stream_) != PA_STREAM_READY) {
      result.kind = PacketResult::Failed;
      result.code = FailureCode();
      return result;
    }
    const size_t readable = pa_stream_readable_size(stream_);
    if (readable == static_cast<size_t>(-1)) {
      result.kind = PacketResult::Failed;
      result.code = FailureCode();
      return result;
    }
    if (readable == 0) return result;
    const double now = MonotonicSeconds();
    const double buffered = static_cast<double>(readable) / static_cast<double>(byteRate_);
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0) {
      result.kind = PacketResult::Failed;
      result.code = FailureCode();
      return result;
    }
    if (bytes == 0) return result;  // nothing, and nothing to drop
    lent_ = true;
    packet = CapturedPacket{};
    packet.frames = static_cast<uint32_t>(bytes / frameBytes_);
    // A hole in the stream comes as a null pointer with a length: silence of that length.
    packet.data = static_cast<const uint8_t*>(data);
    packet.silent = data == nullptr;
    packet.hasPosition = true;
    // A monitor gets each block the sink renders in one piece, about when its first frame
    // plays, so a block is dated by its arrival: now, less what arrived after it. The
    // server's transport estimate is left out: it comes from a round trip that includes our
    // own poll and reads milliseconds where the socket takes microseconds.
    const double duration = static_cast<double>(packet.frames * frameBytes_) / static_cast<double>(byteRate_);
    const double arrival = now - (buffered - duration);
    packet.position = streamClock_.Date(arrival, arrival, packet.frames);
    result.kind = PacketResult::Packet;
    return result;
  }

  void ReleasePacket(uint32_t) override {
    if (lent_ && stream_ != nullptr) pa_stream_drop(stream_);
    lent_ = false;
  }

  const char* SystemConversionText() const override { return "48 kHz stereo float, converted by PulseAudio"; }
  const char* NoServerText() const override { return "No sound server (PulseAudio or PipeWire) could be reached"; }
  std::string CodeText(uint32_t code) const override {
    const char* words = pa_strerror(static_cast<int>(code));
    return std::string(words ? words : "unknown error") + " (PulseAudio error " + std::to_string(code) + ")";
  }

  void ReadDefaultDeviceId(WideString& id) override {
    id.clear();
    if (context_ == nullptr) return;
    Pump();
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return;
    if (!defaultSink_.empty()) id = ToWide(defaultSink_);
  }

  bool DefaultChangeAnnounced() override {
    if (context_ == nullptr) return false;
    Pump();
    const bool announced = defaultAnnounced_;
    defaultAnnounced_ = false;
    return announced;
  }

 private:
  // The sink's own layout, in a sample type the capture thread converts; other types (8-bit,
  // A-law, big-endian) are left to the server to turn into float.
  static pa_sample_spec DeviceSpec(const pa_sample_spec& sink, CaptureFormat& format) {
    pa_sample_spec sampleSpec = sink;
    format.autoConvert = false;
    format.rate = sink.rate;
    format.channels = sink.channels;
    switch (sink.format) {
      case PA_SAMPLE_S16LE:
        format.kind = SampleKind::Int16;
        format.bytesPerSample = 2;
        break;
      case PA_SAMPLE_S24LE:
        format.kind = SampleKind::Int24;
        format.bytesPerSample = 3;
        break;
      case PA_SAMPLE_S32LE:
        format.kind = SampleKind::Int32;
        format.bytesPerSample = 4;
        break;
      default:
        sampleSpec.format = PA_SAMPLE_FLOAT32LE;
        format.kind = SampleKind::Float;
        format.bytesPerSample = 4;
        break;
    }
    return sampleSpec;
  }

  bool OpenStream(const std::string& source, const pa_sample_spec& sampleSpec, uint32_t& code) {
    if (stream_ != nullptr) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    stream_ = pa_stream_new(context_, "what this PC plays", &sampleSpec, nullptr);
    if (stream_ == nullptr) {
      code = FailureCode();
      return false;
    }
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUs, &sampleSpec));
    // Not moved by the server: a changed default is followed by starting over on the new
    // monitor, the way every server (PipeWire's too) allows.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) {
      code = FailureCode();
      return false;
    }
    const bool settled = PumpUntil([this] {
      const pa_stream_state_t s = pa_stream_get_state(stream_);
      return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) {
      code = settled ? FailureCode() : static_cast<uint32_t>(PA_ERR_TIMEOUT);
      return false;
    }
    return true;
  }

  uint32_t FailureCode() const {
    const int code = context_ != nullptr ? pa_context_errno(context_) : PA_ERR_CONNECTIONTERMINATED;
    return static_cast<uint32_t>(code == PA_OK ? PA_ERR_UNKNOWN : code);
  }

  // Dispatches whatever the server has sent, without waiting.
  void Pump() {
    if (loop_ == nullptr) return;
    for (int i = 0; i < kPumpLimit; ++i) {
      if (pa_mainloop_iterate(loop_, 0, nullptr) <= 0) break;
    }
  }

  // Runs the loop, waking at least every millisecond, until done or the server is too slow.
  template <typename Done>
  bool PumpUntil(Done done) {
    const double deadline = MonotonicSeconds() + kServerAnswerSeconds;
    while (!done()) {
      if (MonotonicSeconds() > deadline) return false;
      if (pa_mainloop_prepare(loop_, 1000) < 0 || pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0) {
        return false;
      }
    }
    return true;
  }

  // Waits for an operation of ours; false when it could not be sent or did not end in time.
  bool Finish(pa_operation* operation) {
    if (operation == nullptr) return false;
    const bool done = PumpUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    pa_operation_unref(operation);
    return done;
  }

  static void OnServerInfo(pa_context*, const pa_server_info* info, void* self) {
    auto* device = static_cast<PulseSoundDevice*>(self);
    device->defaultSink_ = info != nullptr && info->default_sink_name != nullptr ? info->default_sink_name : "";
  }

  static void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* device = static_cast<PulseSoundDevice*>(self);
    if (eol == 0 && info != nullptr) {
      device->sinkSpec_ = info->sample_spec;
      device->sinkSpecKnown_ = true;
    }
  }

  // A server change may be a new default sink: ask for the server's info again. The answer
  // comes on a later pump, and is announced to the capture thread.
  static void OnServerEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t, void* self) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    pa_operation* operation = pa_context_get_server_info(context, &PulseSoundDevice::OnChangedServerInfo, self);
    if (operation != nullptr) pa_operation_unref(operation);
  }

  static void OnChangedServerInfo(pa_context* context, const pa_server_info* info, void* self) {
    OnServerInfo(context, info, self);
    static_cast<PulseSoundDevice*>(self)->defaultAnnounced_ = true;
  }

  PulseDeviceOptions options_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool lent_ = false;
  size_t frameBytes_ = 8;
  size_t byteRate_ = 384000;
  StreamClock streamClock_;
  std::string defaultSink_;
  bool defaultAnnounced_ = false;
  pa_sample_spec sinkSpec_{};
  bool sinkSpecKnown_ = false;
};

}  // namespace

std::unique_ptr<SoundDevice> CreatePulseSoundDevice(const PulseDeviceOptions& options) {
  return std::make_unique<PulseSoundDevice>(options);
}

std::unique_ptr<SoundDevice> CreateSoundDevice() { return CreatePulseSoundDevice(PulseDeviceOptions{}); }
