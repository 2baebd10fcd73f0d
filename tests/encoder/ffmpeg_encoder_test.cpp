// The libavcodec adapter with the real libx264 at the program's size.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "encoder/access_unit.h"
#include "encoder/encoder_adapter.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int64_t kFrameTicks = 333333;
constexpr uint8_t kProfileHigh = 100;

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
    encoder = platform->FindEncoder(kWidth, kHeight, false);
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
  EXPECT_EQ(encoder->NextEvent(), EncoderEvent::None);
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

TEST(FfmpegEncoderSearch, UnencodableSizeFindsNothing) {
  auto platform = CreateEncoderPlatform();
  // Odd sizes cannot be NV12 frames.
  EXPECT_EQ(platform->FindEncoder(1919, 1080, false), nullptr);
  EXPECT_EQ(platform->FindEncoder(1920, 1079, false), nullptr);
  EXPECT_EQ(platform->FindEncoder(0, 1080, false), nullptr);
  EXPECT_NE(platform->FindEncoder(1918, 1078, false), nullptr);
}

}  // namespace
