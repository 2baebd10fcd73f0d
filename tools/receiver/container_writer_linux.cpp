// The take file through libavformat: Matroska or QuickTime, H.264 as sent and the sound as
// 32-bit float PCM, exactly as the phone gets it (MP4 has no float PCM that libavformat 59
// writes or players read, and AAC would change the sound).
#include <cstring>

#include "tools/receiver/annexb_writer.h"
#include "tools/receiver/container_writer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {

constexpr AVRational kMicroseconds{1, 1000000};
constexpr AVRational kSoundFrames{1, 48000};

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(text) + " (" + std::to_string(code) + ")";
}

class AvformatWriter : public ContainerWriter {
 public:
  ~AvformatWriter() override { Close(); }

  bool Create(const std::string& path) override {
    const ContainerKind kind = ContainerForPath(path);
    if (kind == ContainerKind::kNone) return Fail("the take file must end in .mkv or .mov", 0);
    const char* format = kind == ContainerKind::kMatroska ? "matroska" : "mov";
    int result = avformat_alloc_output_context2(&context_, nullptr, format, path.c_str());
    if (result < 0 || context_ == nullptr)
      return Fail("libavformat has no " + std::string(format) + " writer", result);
    result = avio_open(&context_->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) return Fail("cannot create " + path, result);
    return true;
  }

  bool Begin(const PictureTrack* picture) override {
    if (context_ == nullptr || context_->pb == nullptr) return false;
    if (picture && !AddPictureStream(*picture)) return false;
    if (!AddSoundStream()) return false;
    const int result = avformat_write_header(context_, nullptr);
    if (result < 0) return Fail("cannot write the file's header", result);
    headerWritten_ = true;
    return true;
  }

  bool WritePicture(int64_t timeUs, int64_t durationUs, bool keyframe, const uint8_t* data, size_t size) override {
    if (!headerWritten_ || picture_ == nullptr) return false;
    annexB_.clear();
    if (!AppendAnnexB(data, size, annexB_)) return Fail("a picture whose NAL unit lengths run past its end", 0);
    const AVRational base = picture_->time_base;
    int64_t pts = av_rescale_q(timeUs, kMicroseconds, base);
    // Each picture lies at least one tick of the container after the one before it.
    if (lastPicturePts_ != AV_NOPTS_VALUE && pts <= lastPicturePts_) pts = lastPicturePts_ + 1;
    lastPicturePts_ = pts;
    const int64_t duration = std::max<int64_t>(1, av_rescale_q(durationUs, kMicroseconds, base));
    return WritePacket(picture_, annexB_.data(), annexB_.size(), pts, duration, keyframe);
  }

  bool WriteSound(int64_t firstFrame, const uint8_t* samples, uint32_t frames) override {
    if (!headerWritten_ || frames == 0) return headerWritten_;
    const AVRational base = sound_->time_base;
    const int64_t pts = av_rescale_q(firstFrame, kSoundFrames, base);
    const int64_t end = av_rescale_q(firstFrame + frames, kSoundFrames, base);
    return WritePacket(sound_, samples, static_cast<size_t>(frames) * 8, pts, std::max<int64_t>(1, end - pts), true);
  }

  bool Finish() override {
    bool ok = error_.empty();
    if (headerWritten_) {
      const int result = av_write_trailer(context_);
      if (result < 0) ok = Fail("cannot finish the file", result);
      headerWritten_ = false;
    }
    if (context_ != nullptr && context_->pb != nullptr) {
      const int result = avio_closep(&context_->pb);
      if (result < 0) ok = Fail("cannot close the file", result);
    }
    Close();
    return ok;
  }

  const std::string& Error() const override { return error_; }

 private:
  bool Fail(const std::string& what, int code) {
    if (error_.empty()) error_ = code == 0 ? what : what + ": " + AvError(code);
    return false;
  }

  bool AddPictureStream(const PictureTrack& track) {
    picture_ = avformat_new_stream(context_, nullptr);
    if (picture_ == nullptr) return Fail("cannot add the picture track", AVERROR(ENOMEM));
    // The parameter sets in the Annex B form: the muxer writes them into the track's
    // configuration record as its container wants it (avcC with the High profiles' fields).
    std::vector<uint8_t> sets;
    AppendStartCodeUnit(track.sps.data(), track.sps.size(), sets);
    AppendStartCodeUnit(track.pps.data(), track.pps.size(), sets);
    AVCodecParameters* par = picture_->codecpar;
    par->extradata = static_cast<uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) return Fail("cannot add the picture track", AVERROR(ENOMEM));
    std::memcpy(par->extradata, sets.data(), sets.size());
    par->extradata_size = static_cast<int>(sets.size());
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = static_cast<int>(track.width);
    par->height = static_cast<int>(track.height);
    picture_->time_base = AVRational{1, 90000};
    return true;
  }

  bool AddSoundStream() {
    sound_ = avformat_new_stream(context_, nullptr);
    if (sound_ == nullptr) return Fail("cannot add the sound track", AVERROR(ENOMEM));
    AVCodecParameters* par = sound_->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_PCM_F32LE;
    par->sample_rate = 48000;
    av_channel_layout_default(&par->ch_layout, 2);
    par->bits_per_coded_sample = 32;
    par->block_align = 8;
    sound_->time_base = kSoundFrames;
    return true;
  }

  bool WritePacket(AVStream* stream, const uint8_t* data, size_t size, int64_t pts, int64_t duration, bool key) {
    if (!error_.empty()) return false;
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr || av_new_packet(packet, static_cast<int>(size)) < 0) {
      av_packet_free(&packet);
      return Fail("out of memory for a packet", AVERROR(ENOMEM));
    }
    std::memcpy(packet->data, data, size);
    packet->stream_index = stream->index;
    packet->pts = packet->dts = pts;
    packet->duration = duration;
    if (key) packet->flags |= AV_PKT_FLAG_KEY;
    const int result = av_interleaved_write_frame(context_, packet);
    av_packet_free(&packet);
    return result >= 0 || Fail("cannot write to the file", result);
  }

  void Close() {
    if (context_ == nullptr) return;
    if (context_->pb != nullptr) avio_closep(&context_->pb);
    avformat_free_context(context_);
    context_ = nullptr;
    picture_ = sound_ = nullptr;
  }

  AVFormatContext* context_ = nullptr;
  AVStream* picture_ = nullptr;
  AVStream* sound_ = nullptr;
  bool headerWritten_ = false;
  int64_t lastPicturePts_ = AV_NOPTS_VALUE;
  std::vector<uint8_t> annexB_;
  std::string error_;
};

}  // namespace

std::unique_ptr<ContainerWriter> CreateContainerWriter() { return std::make_unique<AvformatWriter>(); }
