// The libavcodec adapter with the real libx264 at the program's size.
#include <dlfcn.h>
#include <glob.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "encoder/access_unit.h"
#include "encoder/avcodec_refusal_linux.h"
#include "encoder/encoder_adapter.h"
#include "encoder/encoder_settings.h"
#include "tests/log_capture.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int64_t kFrameTicks = 333333;
constexpr uint8_t kProfileHigh = 100;
const EncoderRate kCeilingRate = SteadyRate(encoder_settings::kCeilingBitRate);

// A dark frame with a bright bar that moves with index, so every frame differs.
Bytes SyntheticFrame(int index) {
  Bytes frame(static_cast<size_t>(kWidth) * kHeight * 3 / 2, 128);
  std::memset(frame.data(), 16, static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    std::memset(frame.data() + static_cast<size_t>(y) * kWidth + index * 40, 235, 64);
  }
  return frame;
}

struct Output {
  Bytes accessUnit;
  Bytes sps;
  Bytes pps;
  bool keyframe = false;
  int64_t sampleTime = 0;
};

class FfmpegEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform = CreateEncoderPlatform();
    platform->ThreadBegin();
    encoder = platform->FindEncoder(kWidth, kHeight, false, {}, kCeilingRate);
    ASSERT_NE(encoder, nullptr);
  }
  void TearDown() override {
    if (encoder) encoder->Close();
    platform->ThreadEnd();
  }

  // One frame in; every output request until the encoder wants more input.
  std::vector<Output> EncodeFrame(int index, bool forceKeyframe) {
    if (forceKeyframe) encoder->ForceKeyframe();
    const Bytes frame = SyntheticFrame(index);
    const InputResult input = encoder->ProcessInput(frame.data(), frame.size(), index * kFrameTicks, kFrameTicks);
    EXPECT_EQ(input.kind, InputResult::Ok) << index;
    std::vector<Output> outputs;
    Bytes bytes;
    for (;;) {
      const OutputResult result = encoder->ProcessOutput(bytes);
      if (result.kind != OutputResult::Ok) {
        EXPECT_EQ(result.kind, OutputResult::NeedMoreInput);
        break;
      }
      Output out;
      out.sampleTime = result.sampleTime;
      SplitAccessUnit(bytes.data(), bytes.size(), out.accessUnit, out.sps, out.pps, out.keyframe);
      outputs.push_back(out);
    }
    return outputs;
  }

  std::unique_ptr<EncoderPlatform> platform;
  std::unique_ptr<OpenedEncoder> encoder;
};

TEST_F(FfmpegEncoderTest, SoftwareSearchFindsSynchronousLibx264) {
  EXPECT_EQ(encoder->Name(), u"libx264");
  EXPECT_FALSE(encoder->IsAsync());
  EXPECT_FALSE(encoder->IsHardware());
  EXPECT_EQ(encoder->NextEvent().kind, EncoderEvent::None);
}

TEST_F(FfmpegEncoderTest, EachFrameGivesOneAccessUnitAndForcedKeyframesAreIdrAtOnce) {
  const bool forced[] = {true, false, false, true, false};
  for (int i = 0; i < 5; ++i) {
    const std::vector<Output> outputs = EncodeFrame(i, forced[i]);
    ASSERT_EQ(outputs.size(), 1u) << "frame " << i;
    const Output& out = outputs[0];
    EXPECT_FALSE(out.accessUnit.empty()) << i;
    EXPECT_EQ(out.sampleTime, i * kFrameTicks) << i;
    EXPECT_EQ(out.keyframe, forced[i]) << i;
    // Parameter sets come in-band with every IDR frame, and only then.
    EXPECT_EQ(!out.sps.empty(), forced[i]) << i;
    EXPECT_EQ(!out.pps.empty(), forced[i]) << i;
    if (!out.sps.empty()) {
      EXPECT_EQ(out.sps[0] & 0x1f, 7);
      EXPECT_EQ(out.sps[1], kProfileHigh) << "profile_idc";
    }
  }
  Bytes header;
  EXPECT_FALSE(encoder->SequenceHeader(header));
}

TEST_F(FfmpegEncoderTest, WrongFrameSizeIsRefusedWithoutReachingTheEncoder) {
  const Bytes tooShort(100, 0);
  EXPECT_EQ(encoder->ProcessInput(tooShort.data(), tooShort.size(), 0, kFrameTicks).kind, InputResult::BufferFailed);
  Bytes bytes;
  EXPECT_EQ(encoder->ProcessOutput(bytes).kind, OutputResult::NeedMoreInput);
}

// A busy picture that moves with index: too costly for a low cap at any quantiser short of the
// cap's, so that the frame sizes show which cap the encoder runs under.
Bytes BusyFrame(int index, int32_t width, int32_t height) {
  Bytes frame(static_cast<size_t>(width) * height * 3 / 2, 128);
  std::vector<double> across(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) across[static_cast<size_t>(x)] = 80 * std::sin((x + index * 9) * 0.05);
  uint32_t seed = 12345u + static_cast<uint32_t>(index) * 7919u;
  for (int y = 0; y < height; ++y) {
    const double down = std::cos((y - index * 5) * 0.04);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      frame[static_cast<size_t>(y) * width + x] =
          static_cast<uint8_t>(120 + across[static_cast<size_t>(x)] * down + (seed >> 28));
    }
  }
  return frame;
}

// libx264 takes a new maximum rate and buffer between frames: the frames after a lowered rate
// keep to it, without a keyframe of their own, while those before ran at the ceiling.
TEST(FfmpegEncoderRate, LoweredRateCapsTheFramesThatFollow) {
  constexpr int32_t kW = 640;
  constexpr int32_t kH = 352;
  auto platform = CreateEncoderPlatform();
  platform->ThreadBegin();
  auto encoder = platform->FindEncoder(kW, kH, false, {}, kCeilingRate);
  ASSERT_NE(encoder, nullptr);
  const EncoderRate lowered{500000, 150000};
  std::vector<size_t> sizes;
  std::vector<bool> keyframes;
  Bytes bytes;
  for (int i = 0; i < 90; ++i) {
    if (i == 45) {
      const RateResult result = encoder->SetRate(lowered);
      EXPECT_TRUE(result.applied);
    }
    if (i == 0) encoder->ForceKeyframe();
    const Bytes frame = BusyFrame(i, kW, kH);
    ASSERT_EQ(encoder->ProcessInput(frame.data(), frame.size(), i * kFrameTicks, kFrameTicks).kind, InputResult::Ok);
    ASSERT_EQ(encoder->ProcessOutput(bytes).kind, OutputResult::Ok) << i;
    Bytes unit, sps, pps;
    bool keyframe = false;
    SplitAccessUnit(bytes.data(), bytes.size(), unit, sps, pps, keyframe);
    sizes.push_back(bytes.size());
    keyframes.push_back(keyframe);
  }
  auto bitsPerSecond = [&](int from, int to) {
    size_t total = 0;
    for (int i = from; i < to; ++i) total += sizes[static_cast<size_t>(i)];
    return static_cast<double>(total) * 8 * 30 / (to - from);
  };
  const double before = bitsPerSecond(15, 45);
  const double after = bitsPerSecond(60, 90);
  std::printf("busy 640x352: %.2f Mbit/s at the ceiling, %.2f Mbit/s after lowering to 0.5\n", before / 1e6,
              after / 1e6);
  EXPECT_GT(before, 2e6);
  EXPECT_LT(after, 1.2 * lowered.bitsPerSecond);
  EXPECT_FALSE(keyframes[45]);
  EXPECT_FALSE(keyframes[46]);
  encoder->Close();
  platform->ThreadEnd();
}

TEST(FfmpegEncoderSearch, UnencodableSizeFindsNothing) {
  auto platform = CreateEncoderPlatform();
  // Odd sizes cannot be NV12 frames.
  EXPECT_EQ(platform->FindEncoder(1919, 1080, false, {}, kCeilingRate), nullptr);
  EXPECT_EQ(platform->FindEncoder(1920, 1079, false, {}, kCeilingRate), nullptr);
  EXPECT_EQ(platform->FindEncoder(0, 1080, false, {}, kCeilingRate), nullptr);
  EXPECT_NE(platform->FindEncoder(1918, 1078, false, {}, kCeilingRate), nullptr);
}

TEST(FfmpegEncoderSearch, SkippedEncoderIsNotTaken) {
  auto platform = CreateEncoderPlatform();
  auto encoder = platform->FindEncoder(64, 32, false, {}, kCeilingRate);
  ASSERT_NE(encoder, nullptr);
  const WideString identity = encoder->Identity();
  EXPECT_EQ(identity, u"libx264");
  encoder->Close();
  EXPECT_EQ(platform->FindEncoder(64, 32, false, {identity}, kCeilingRate), nullptr);
}

struct CauseCase {
  const char* encoder;
  std::vector<std::string> messages;
  const char* cause;  // empty: none known
};

TEST(LibavRefusal, KnownMessagesNameTheCauseForTheirEncoderOnly) {
  const CauseCase cases[] = {
      {"h264_nvenc", {"[h264_nvenc @ 0x55d0c1c3a040] Cannot load libcuda.so.1"}, "no NVIDIA driver"},
      {"h264_nvenc",
       {"[h264_nvenc @ 0x1] dl_fn->cuda_dl->cuInit(0) failed -> CUDA_ERROR_NO_DEVICE: no CUDA-capable device"},
       "no NVIDIA GPU"},
      {"h264_nvenc",
       {"[h264_nvenc @ 0x1] Cannot load libnvidia-encode.so.1", "[h264_nvenc @ 0x1] The minimum required"},
       "the NVIDIA driver has no video encoder library"},
      {"h264_qsv",
       {"[h264_qsv @ 0x1] Error initializing an internal MFX session: unsupported (-3)"},
       "no Intel GPU or media driver"},
      // A refusal of the size or profile names no missing device: the format stays the reason.
      {"h264_nvenc", {"[h264_nvenc @ 0x1] InitializeEncoder failed: invalid param (8)"}, ""},
      {"libx264", {"[libx264 @ 0x1] Cannot load libcuda.so.1"}, ""},
      {"h264_qsv", {}, ""},
  };
  for (const CauseCase& c : cases) {
    EXPECT_EQ(UnavailableCause(c.encoder, c.messages), c.cause) << c.encoder << " " << c.messages.size();
  }
}

TEST(LibavRefusal, HeldMessagesAreLoggedOnlyWhenKeptAndOnlyFromTheHoldingThread) {
  auto platform = CreateEncoderPlatform();
  platform->ThreadBegin();  // routes libavcodec's messages to the log
  LogCapture log("libav-hold");
  {
    LibavMessageHold hold;
    av_log(nullptr, AV_LOG_ERROR, "held line\n");
    std::thread([] { av_log(nullptr, AV_LOG_ERROR, "other thread line\n"); }).join();
    EXPECT_EQ(log.Lines("encoder: libavcodec: held line"), 0);
    EXPECT_EQ(log.Lines("encoder: libavcodec: other thread line"), 1);
    ASSERT_EQ(hold.Messages().size(), 1u);
    hold.LogKept();
    EXPECT_EQ(log.Lines("encoder: libavcodec: held line"), 1);
    EXPECT_TRUE(hold.Messages().empty());
  }
  av_log(nullptr, AV_LOG_ERROR, "after the hold\n");
  EXPECT_EQ(log.Lines("encoder: libavcodec: after the hold"), 1);
  platform->ThreadEnd();
}

bool LibraryLoads(const char* name) {
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

bool HaveRenderNode() {
  glob_t found{};
  const bool any = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
}

// Counts the lines that contain text anywhere.
int LinesContaining(const std::string& log, const std::string& text) {
  int count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

// On a machine without a GPU the hardware candidates fail for real, each with its own cause,
// and none of libavcodec's lines about them reaches the log.
TEST(FfmpegEncoderSearch, RefusedHardwareCandidatesGiveOneLineEachWithTheirCause) {
  auto platform = CreateEncoderPlatform();
  platform->ThreadBegin();
  LogCapture log("encoder-search-noise");
  auto encoder = platform->FindEncoder(kWidth, kHeight, true, {}, kCeilingRate);
  ASSERT_NE(encoder, nullptr);
  const std::string text = log.Text();
  if (encoder->Name() != u"libx264") GTEST_SKIP() << "a hardware encoder opened on this machine";

  EXPECT_EQ(LinesContaining(text, "libavcodec:"), 0) << text;
  EXPECT_EQ(LinesContaining(text, "encoder: h264_nvenc "), 1) << text;
  EXPECT_EQ(LinesContaining(text, "encoder: h264_qsv "), 1) << text;
  EXPECT_EQ(log.Lines("encoder: using libx264 (sync, 1920x1080)"), 1) << text;
  if (!LibraryLoads("libcuda.so.1")) {
    EXPECT_EQ(log.Lines("encoder: h264_nvenc unavailable (no NVIDIA driver)"), 1) << text;
  }
  if (!HaveRenderNode()) {
    EXPECT_EQ(log.Lines("encoder: h264_qsv unavailable (no Intel GPU or media driver)"), 1) << text;
  }
  encoder->Close();
  platform->ThreadEnd();
}

}  // namespace
