// The PCM writer's stream read back by libavcodec: every sample of every plane must come back
// exactly, at the picture's own size (cropping), with escaping that hides no start code.
#include "tests/encoder/test_h264_mft/pcm_h264_writer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using pcm_h264::PcmH264Writer;

// Pictures full of zero runs and bytes 0..3 between random bytes, so that escaping is needed
// everywhere, including across macroblock and row boundaries.
std::vector<uint8_t> HardPicture(int32_t width, int32_t height, uint32_t seed) {
  std::vector<uint8_t> nv12(static_cast<size_t>(width) * height * 3 / 2);
  std::mt19937 random(seed);
  for (size_t i = 0; i < nv12.size(); ++i) {
    const uint32_t r = random();
    switch (r % 4) {
      case 0:
        nv12[i] = 0;
        break;
      case 1:
        nv12[i] = static_cast<uint8_t>((r >> 8) % 4);
        break;
      default:
        nv12[i] = static_cast<uint8_t>(r >> 8);
        break;
    }
  }
  return nv12;
}

// Start codes in the output: one per NAL unit when the payloads are escaped.
int CountStartCodes(const std::vector<uint8_t>& bytes) {
  int count = 0;
  for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) ++count;
  }
  return count;
}

class Decoder {
 public:
  Decoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    context_ = avcodec_alloc_context3(codec);
    opened_ = context_ != nullptr && avcodec_open2(context_, codec, nullptr) == 0;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~Decoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }
  bool Opened() const { return opened_; }

  // Sends one access unit (or, with an empty one, the end of the stream) and collects the
  // pictures that come out as NV12.
  bool Decode(const std::vector<uint8_t>& unit, std::vector<std::vector<uint8_t>>& pictures, std::string& problem) {
    int result;
    if (unit.empty()) {
      result = avcodec_send_packet(context_, nullptr);
    } else {
      av_packet_unref(packet_);
      if (av_new_packet(packet_, static_cast<int>(unit.size())) != 0) return false;
      std::copy(unit.begin(), unit.end(), packet_->data);
      result = avcodec_send_packet(context_, packet_);
    }
    if (result != 0) {
      problem = "send_packet " + std::to_string(result);
      return false;
    }
    while ((result = avcodec_receive_frame(context_, frame_)) == 0) {
      if (frame_->format != AV_PIX_FMT_YUV420P) {
        problem = "pixel format " + std::to_string(frame_->format);
        return false;
      }
      width_ = frame_->width;
      height_ = frame_->height;
      std::vector<uint8_t> nv12(static_cast<size_t>(width_) * height_ * 3 / 2);
      for (int y = 0; y < height_; ++y) {
        std::copy_n(frame_->data[0] + static_cast<ptrdiff_t>(y) * frame_->linesize[0], width_,
                    nv12.begin() + static_cast<ptrdiff_t>(y) * width_);
      }
      uint8_t* uv = nv12.data() + static_cast<size_t>(width_) * height_;
      for (int y = 0; y < height_ / 2; ++y) {
        for (int x = 0; x < width_ / 2; ++x) {
          uv[static_cast<size_t>(y) * width_ + 2 * x] = frame_->data[1][y * frame_->linesize[1] + x];
          uv[static_cast<size_t>(y) * width_ + 2 * x + 1] = frame_->data[2][y * frame_->linesize[2] + x];
        }
      }
      pictures.push_back(std::move(nv12));
      av_frame_unref(frame_);
    }
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool opened_ = false;
  int width_ = 0;
  int height_ = 0;
};

// The first position where two NV12 pictures differ, as plane and sample, or "".
std::string FirstDifference(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got, int32_t width,
                            int32_t height) {
  if (want.size() != got.size()) return "size " + std::to_string(got.size());
  const size_t luma = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] == got[i]) continue;
    if (i < luma) return "Y at " + std::to_string(i % width) + "," + std::to_string(i / width);
    const size_t c = i - luma;
    return std::string(c % 2 == 0 ? "U" : "V") + " at " + std::to_string(c % width / 2) + "," +
           std::to_string(c / width);
  }
  return "";
}

struct StreamCase {
  int32_t width;
  int32_t height;
  uint8_t profile;
};

class PcmWriterRoundTrip : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PcmWriterRoundTrip, DecodesToTheExactSamplesAtThePictureSize) {
  const StreamCase c = GetParam();
  PcmH264Writer writer;
  ASSERT_TRUE(writer.Configure(c.width, c.height, c.profile));
  ASSERT_EQ(writer.FrameBytes(), static_cast<size_t>(c.width) * c.height * 3 / 2);
  Decoder decoder;
  ASSERT_TRUE(decoder.Opened());

  // IDR, two I pictures that continue the frame numbering, a second IDR (a forced keyframe).
  const bool idrs[] = {true, false, false, true, false};
  std::vector<std::vector<uint8_t>> inputs;
  std::vector<std::vector<uint8_t>> decoded;
  std::vector<uint8_t> unit(writer.MaxPictureBytes());
  std::string problem;
  for (size_t f = 0; f < sizeof idrs / sizeof idrs[0]; ++f) {
    inputs.push_back(HardPicture(c.width, c.height, static_cast<uint32_t>(f + 1)));
    unit.resize(writer.MaxPictureBytes());
    const size_t size = writer.WritePicture(inputs.back().data(), idrs[f], unit.data());
    ASSERT_LE(size, writer.MaxPictureBytes());
    unit.resize(size);
    EXPECT_EQ(CountStartCodes(unit), idrs[f] ? 3 : 1) << "picture " << f;
    ASSERT_TRUE(decoder.Decode(unit, decoded, problem)) << "picture " << f << ": " << problem;
  }
  ASSERT_TRUE(decoder.Decode({}, decoded, problem)) << problem;

  ASSERT_EQ(decoded.size(), inputs.size());
  EXPECT_EQ(decoder.Width(), c.width);
  EXPECT_EQ(decoder.Height(), c.height);
  for (size_t f = 0; f < inputs.size(); ++f) {
    EXPECT_EQ(FirstDifference(inputs[f], decoded[f], c.width, c.height), "") << "picture " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PcmWriterRoundTrip,
                         ::testing::Values(StreamCase{64, 48, pcm_h264::kProfileBaseline},
                                           StreamCase{2, 2, pcm_h264::kProfileMain},
                                           StreamCase{1366, 768, pcm_h264::kProfileHigh},
                                           StreamCase{1920, 1080, pcm_h264::kProfileHigh},
                                           StreamCase{1920, 1080, pcm_h264::kProfileBaseline}),
                         [](const ::testing::TestParamInfo<StreamCase>& param) {
                           return std::to_string(param.param.width) + "x" + std::to_string(param.param.height) +
                                  "_profile" + std::to_string(param.param.profile);
                         });

TEST(PcmWriter, SequenceHeaderNamesTheProfileAndALevelThatHoldsThePicture) {
  PcmH264Writer writer;
  ASSERT_TRUE(writer.Configure(1920, 1080, pcm_h264::kProfileBaseline));
  const std::vector<uint8_t>& header = writer.SequenceHeader();
  ASSERT_GE(header.size(), 8u);
  EXPECT_EQ(header[4], 0x67);  // SPS
  EXPECT_EQ(header[5], 66);
  EXPECT_EQ(header[6], 0xC0);  // Constrained Baseline
  EXPECT_EQ(header[7], 40);    // 8160 macroblocks: level 4
  EXPECT_EQ(pcm_h264::LevelForPicture(4, 3), 10);
  EXPECT_EQ(pcm_h264::LevelForPicture(86, 48), 32);
  // 8192 macroblocks fit level 4, but not as one row 8192 wide.
  EXPECT_EQ(pcm_h264::LevelForPicture(8192, 1), 0);
}

TEST(PcmWriter, RefusesWhatItCannotCarryExactly) {
  struct Refused {
    int32_t width, height;
    uint8_t profile;
  };
  const Refused refused[] = {{0, 48, 66},   {64, 0, 66},  {63, 48, 66},  {64, 47, 66},
                             {-64, 48, 66}, {64, 48, 88}, {64, 48, 110}, {8192, 8192, 100}};
  for (const Refused& r : refused) {
    PcmH264Writer writer;
    ASSERT_TRUE(writer.Configure(64, 48, pcm_h264::kProfileHigh));
    EXPECT_FALSE(writer.Configure(r.width, r.height, r.profile)) << r.width << "x" << r.height;
    EXPECT_EQ(writer.Width(), 64);
    EXPECT_EQ(writer.Profile(), pcm_h264::kProfileHigh);
  }
}

}  // namespace
