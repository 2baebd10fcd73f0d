// The Linux encoders: libavcodec's H.264 encoders, hardware ones first when allowed, then
// libx264. All of them are synchronous from the encoder thread's view: one frame in, its
// packets out at once.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "encoder/avcodec_refusal_linux.h"
#include "encoder/encoder_adapter.h"
#include "encoder/encoder_settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

struct Candidate {
  const char* name;
  bool hardware;
};

// h264_vaapi is left out: it takes only frames already in GPU memory, and ours are NV12 in
// system memory.
constexpr Candidate kCandidates[] = {
    {"h264_nvenc", true},
    {"h264_qsv", true},
    {"libx264", false},
};

// The rate is capped by the VBV buffer (encoder/encoder_rate.h) without filler data: CBR in
// x264's HRD sense pads every frame with filler NAL units. libx264 runs constant quality under
// that cap rather than an average rate: a still screen cannot fill 10 Mbit/s, and chasing the
// average drove the quantiser to 0-4 so that every repeat of an unchanged picture was coded
// again at 4-9 kB. At 18 the picture is sharp (55 dB PSNR-Y and more on desktop content) and a
// repeat costs next to nothing; moving content meets the cap, as an average rate would.
constexpr const char* kX264Quality = "18";
// Keyframes at a quantiser 8 below the other frames' (x264's default is 3): a keyframe of a
// still screen is then as sharp as the repeats that refined the picture before it.
constexpr const char* kX264KeyframeRatio = ":ipratio=2.5";
// One thread: the lowest CPU time per frame (9-10 ms at 1080p on 2 cores and on 15, against
// 11-14 ms for 2-8 threads and 13-17 ms for libx264's default of 1.5 per core) at 9 ms of
// latency, inside a 33 ms slot; the coded width never exceeds 1920. It also makes one slice:
// zero-latency tuning gives each thread a slice, and x264 splits a keyframe's bit budget
// between slices by each slice's size in the last keyframe, so on a still screen the bottom
// slices could be given almost nothing and decoded as a grey bar.
constexpr int kX264Threads = 1;
// 100-ns units, as the encoder thread counts.
constexpr AVRational kTimeBase{1, static_cast<int>(encoder_settings::kTicksPerSecond)};
// ultrafast: about 4 ms median and 6.4 ms 99th percentile per 1080p frame on the build machine,
// against 5.5 ms and 9.9 ms for veryfast (bench_encode); the thread must keep up with 30 fps.
constexpr const char* kX264Preset = "ultrafast";

struct Profile {
  const char* name;
  // ultrafast turns off CABAC and the 8x8 transform, which are what High adds.
  const char* x264Params;
};
constexpr Profile kProfiles[] = {
    {"high", "cabac=1:8x8dct=1"},
    {"main", "cabac=1"},
};

void SetPrivate(AVCodecContext* context, const char* key, const char* value) {
  // Options a given encoder does not know are ignored: the fixed values are a request.
  av_opt_set(context->priv_data, key, value, 0);
}

bool IsLibx264(const Candidate& candidate) { return std::strcmp(candidate.name, "libx264") == 0; }

void SetRateFields(AVCodecContext* context, const EncoderRate& rate) {
  context->rc_max_rate = rate.bitsPerSecond;
  context->rc_buffer_size = static_cast<int>(rate.bufferBits);
}

void Configure(AVCodecContext* context, const Candidate& candidate, const Profile& profile, int32_t width,
               int32_t height, const EncoderRate& rate) {
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_NV12;
  context->time_base = kTimeBase;
  context->framerate = AVRational{static_cast<int>(encoder_settings::kFrameRate), 1};
  context->bit_rate = rate.bitsPerSecond;
  SetRateFields(context, rate);
  context->gop_size = static_cast<int>(encoder_settings::kGopSize);
  context->max_b_frames = static_cast<int>(encoder_settings::kBFrameCount);
  context->colorspace = AVCOL_SPC_BT709;
  context->color_primaries = AVCOL_PRI_BT709;
  context->color_trc = AVCOL_TRC_BT709;
  context->color_range = AVCOL_RANGE_MPEG;
  // No AV_CODEC_FLAG_GLOBAL_HEADER: SPS and PPS then come in-band before every IDR frame.
  SetPrivate(context, "profile", profile.name);
  if (IsLibx264(candidate)) {
    context->bit_rate = 0;  // the quality setting rules, under the VBV cap
    context->thread_count = kX264Threads;
    SetPrivate(context, "crf", kX264Quality);
    SetPrivate(context, "preset", kX264Preset);
    SetPrivate(context, "tune", "zerolatency");
    SetPrivate(context, "x264-params", (std::string(profile.x264Params) + kX264KeyframeRatio).c_str());
    SetPrivate(context, "forced-idr", "1");
  } else if (std::strcmp(candidate.name, "h264_nvenc") == 0) {
    SetPrivate(context, "tune", "ull");
    SetPrivate(context, "zerolatency", "1");
    SetPrivate(context, "forced-idr", "1");
  } else {
    SetPrivate(context, "low_delay_brc", "1");
    SetPrivate(context, "forced_idr", "1");
  }
}

class AvcodecEncoder : public OpenedEncoder {
 public:
  AvcodecEncoder(const Candidate& candidate, AVCodecContext* context)
      : candidate_(candidate), context_(context), frame_(av_frame_alloc()), packet_(av_packet_alloc()) {}
  ~AvcodecEncoder() override { Close(); }

  bool Ready() const { return frame_ != nullptr && packet_ != nullptr; }

  WideString Name() const override { return ToWide(candidate_.name); }
  WideString Identity() const override { return Name(); }
  bool IsAsync() const override { return false; }
  bool IsHardware() const override { return candidate_.hardware; }
  EncoderEvent NextEvent() override { return EncoderEvent::None; }

  InputResult ProcessInput(const uint8_t* data, size_t size, int64_t sampleTime,
                           int64_t /*duration: the fixed frame rate says it*/) override {
    const int width = context_->width;
    const int height = context_->height;
    if (size != static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2) {
      return {InputResult::BufferFailed, 0};
    }
    if (!PrepareFrame()) return {InputResult::BufferFailed, 0};
    CopyPlane(data, width, height, frame_->data[0], frame_->linesize[0]);
    CopyPlane(data + static_cast<size_t>(width) * height, width, height / 2, frame_->data[1], frame_->linesize[1]);
    frame_->pts = sampleTime;
    frame_->pict_type = forceKeyframe_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int result = avcodec_send_frame(context_, frame_);
    if (result == AVERROR(EAGAIN)) return {InputResult::NotAccepting, static_cast<uint32_t>(result)};
    if (result < 0) return {InputResult::Failed, static_cast<uint32_t>(result)};
    forceKeyframe_ = false;
    return {InputResult::Ok, 0};
  }

  OutputResult ProcessOutput(std::vector<uint8_t>& bytes) override {
    OutputResult out;
    const int result = avcodec_receive_packet(context_, packet_);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
      out.kind = OutputResult::NeedMoreInput;
      return out;
    }
    if (result < 0) {
      out.kind = OutputResult::Failed;
      out.code = static_cast<uint32_t>(result);
      return out;
    }
    // A packet without a time cannot be placed on the phone's timeline; the encoder thread
    // drops it and asks for a keyframe.
    if (packet_->pts == AV_NOPTS_VALUE) {
      av_packet_unref(packet_);
      out.kind = OutputResult::Lost;
      return out;
    }
    bytes.assign(packet_->data, packet_->data + packet_->size);
    out.kind = OutputResult::Ok;
    out.sampleTime = packet_->pts;
    av_packet_unref(packet_);
    return out;
  }

  void RenewOutputType() override {}
  void ForceKeyframe() override { forceKeyframe_ = true; }

  // libavcodec's libx264 wrapper compares the maximum rate and the buffer size with what x264
  // runs at before every frame and reconfigures x264 where they differ (libavcodec/libx264.c,
  // reconfig_encoder); x264 takes a new VBV between frames when it was opened with one. The
  // hardware encoders of this libavcodec are not known to take a change while they run: they
  // refuse, and are reopened at their next keyframe.
  RateResult SetRate(const EncoderRate& rate) override {
    if (!IsLibx264(candidate_)) return {false, static_cast<uint32_t>(AVERROR(ENOSYS))};
    SetRateFields(context_, rate);
    return {true, 0};
  }

  bool SequenceHeader(std::vector<uint8_t>& header) override {
    if (context_ == nullptr || context_->extradata == nullptr || context_->extradata_size <= 0) {
      return false;
    }
    header.assign(context_->extradata, context_->extradata + context_->extradata_size);
    return true;
  }

  void Close() override {
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
  }

 private:
  bool PrepareFrame() {
    if (frame_->buf[0] == nullptr) {
      frame_->format = AV_PIX_FMT_NV12;
      frame_->width = context_->width;
      frame_->height = context_->height;
      return av_frame_get_buffer(frame_, 0) >= 0;
    }
    // The encoder may still hold the previous picture; then this gives us fresh storage.
    return av_frame_make_writable(frame_) >= 0;
  }

  static void CopyPlane(const uint8_t* source, int width, int rows, uint8_t* target, int stride) {
    for (int row = 0; row < rows; ++row) {
      std::memcpy(target + static_cast<size_t>(row) * stride, source + static_cast<size_t>(row) * width,
                  static_cast<size_t>(width));
    }
  }

  Candidate candidate_;
  AVCodecContext* context_;
  AVFrame* frame_;
  AVPacket* packet_;
  bool forceKeyframe_ = false;
};

AVCodecContext* OpenCandidate(const Candidate& candidate, int32_t width, int32_t height, const EncoderRate& rate) {
  const AVCodec* codec = avcodec_find_encoder_by_name(candidate.name);
  if (codec == nullptr) {
    Log("encoder: %s unavailable (not built into this libavcodec)", candidate.name);
    return nullptr;
  }
  // NV12 subsamples chroma 2 x 2, so odd sizes are no NV12 frames. Refused here because
  // libx264 leaks its parsed options when it refuses them itself.
  if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) {
    Log("encoder: %s did not accept the format, trying the next", candidate.name);
    return nullptr;
  }
  LibavMessageHold hold;
  for (const Profile& profile : kProfiles) {
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) return nullptr;
    Configure(context, candidate, profile, width, height, rate);
    if (avcodec_open2(context, codec, nullptr) >= 0) {
      hold.LogKept();
      return context;
    }
    avcodec_free_context(&context);
    // Without its GPU or driver an encoder refuses every profile alike.
    const std::string cause = UnavailableCause(candidate.name, hold.Messages());
    if (!cause.empty()) {
      Log("encoder: %s unavailable (%s)", candidate.name, cause.c_str());
      return nullptr;
    }
  }
  if (hold.Messages().empty()) {
    Log("encoder: %s did not accept the format, trying the next", candidate.name);
  } else {
    Log("encoder: %s did not accept the format, trying the next (libavcodec: %s)", candidate.name,
        hold.Messages().front().c_str());
  }
  return nullptr;
}

// libavcodec's own messages go to our log rather than to standard error, where a program
// started from a desktop shows nothing; only errors pass. While a candidate opens they are
// held back (OpenCandidate).
void ForwardLibavMessage(void* object, int level, const char* format, va_list args) {
  if (level > av_log_get_level()) return;
  char line[512];
  int printPrefix = 1;
  av_log_format_line(object, level, format, args, line, sizeof line, &printPrefix);
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
  if (length > 0 && !HoldLibavMessage(line)) Log("encoder: libavcodec: %s", line);
}

class AvcodecPlatform : public EncoderPlatform {
 public:
  void ThreadBegin() override {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(ForwardLibavMessage);
  }
  void ThreadEnd() override {}

  std::unique_ptr<OpenedEncoder> FindEncoder(int32_t width, int32_t height, bool allowHardware,
                                             const std::vector<WideString>& skipped,
                                             const EncoderRate& rate) override {
    for (const Candidate& candidate : kCandidates) {
      if (candidate.hardware && !allowHardware) continue;
      if (std::find(skipped.begin(), skipped.end(), ToWide(candidate.name)) != skipped.end()) continue;
      AVCodecContext* context = OpenCandidate(candidate, width, height, rate);
      if (context == nullptr) continue;
      auto encoder = std::make_unique<AvcodecEncoder>(candidate, context);
      if (!encoder->Ready()) continue;
      Log("encoder: using %s (%s, %dx%d)", candidate.name, "sync", static_cast<int>(width), static_cast<int>(height));
      return encoder;
    }
    return nullptr;
  }
};

}  // namespace

std::unique_ptr<EncoderPlatform> CreateEncoderPlatform() { return std::make_unique<AvcodecPlatform>(); }
