// The Media Foundation adapter and the encoder thread on it, against a transform of the
// test's own that the real MFTEnumEx software pass finds (Wine has no H.264 encoder).
#include <windows.h>
#include <codecapi.h>
#include <mfapi.h>
#include <mferror.h>
#include <mftransform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "encoder/encoder_adapter.h"
#include "encoder/mf_encoder_win32.h"
#include "encoder/mf_search_win32.h"
#include "encoder/video_encoder.h"
#include "tests/encoder/failing_samples_win32.h"
#include "tests/encoder/media_foundation_environment_win32.h"
#include "tests/encoder/mf_test_support_win32.h"
#include "tests/encoder/scripted_transform_win32.h"
#include "tests/log_capture.h"

namespace {

using namespace mf_test;

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new MediaFoundationEnvironment);

GUID GuidOf(IMFAttributes* attributes, const GUID& key) {
  GUID value = GUID_NULL;
  attributes->GetGUID(key, &value);
  return value;
}

TEST_F(MediaFoundationTest, SearchConfiguresTheTransformWithEveryFixedValue) {
  ActiveEncoder active;
  ASSERT_TRUE(FindEncoder(active, 1920, 1080, true));
  EXPECT_EQ(active.name, ActivationName());
  EXPECT_TRUE(active.transform);
  EXPECT_TRUE(active.codecApi);
  EXPECT_FALSE(active.async);
  EXPECT_FALSE(active.events);
  EXPECT_FALSE(active.providesSamples);
  EXPECT_EQ(active.outputBufferSize, 1920u * 1080u * 2u);  // the transform said 0

  // Codec settings in order; quality-versus-speed because the transform came from the
  // software pass.
  struct Expected {
    GUID property;
    VARTYPE type;
    ULONG value;
  };
  const Expected expected[] = {
      {CODECAPI_AVEncCommonRateControlMode, VT_UI4, 0},
      {CODECAPI_AVEncCommonMeanBitRate, VT_UI4, 10000000},
      {CODECAPI_AVEncCommonBufferSize, VT_UI4, 2500000},  // bytes: two seconds at the ceiling
      {CODECAPI_AVEncMPVGOPSize, VT_UI4, 30},
      {CODECAPI_AVEncMPVDefaultBPictureCount, VT_UI4, 0},
      {CODECAPI_AVLowLatencyMode, VT_BOOL, static_cast<ULONG>(static_cast<USHORT>(VARIANT_TRUE))},
      {CODECAPI_AVEncCommonQualityVsSpeed, VT_UI4, 25},
  };
  ASSERT_EQ(script.codecValues.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_TRUE(script.codecValues[i].property == expected[i].property) << i;
    EXPECT_EQ(script.codecValues[i].type, expected[i].type) << i;
    EXPECT_EQ(script.codecValues[i].value & 0xffff, expected[i].value & 0xffff) << i;
  }

  IMFMediaType* output = script.outputType;
  ASSERT_NE(output, nullptr);
  EXPECT_TRUE(GuidOf(output, MF_MT_MAJOR_TYPE) == MFMediaType_Video);
  EXPECT_TRUE(GuidOf(output, MF_MT_SUBTYPE) == MFVideoFormat_H264);
  EXPECT_EQ(Uint32Of(output, MF_MT_AVG_BITRATE), 10000000u);
  EXPECT_EQ(Uint64Of(output, MF_MT_FRAME_SIZE), Pack(1920, 1080));
  EXPECT_EQ(Uint64Of(output, MF_MT_FRAME_RATE), Pack(30, 1));
  EXPECT_EQ(Uint64Of(output, MF_MT_PIXEL_ASPECT_RATIO), Pack(1, 1));
  EXPECT_EQ(Uint32Of(output, MF_MT_INTERLACE_MODE), 2u);
  EXPECT_EQ(Uint32Of(output, MF_MT_MPEG2_PROFILE), 100u);

  IMFMediaType* input = script.inputType;
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(GuidOf(input, MF_MT_MAJOR_TYPE) == MFMediaType_Video);
  EXPECT_TRUE(GuidOf(input, MF_MT_SUBTYPE) == MFVideoFormat_NV12);
  EXPECT_EQ(Uint64Of(input, MF_MT_FRAME_SIZE), Pack(1920, 1080));
  EXPECT_EQ(Uint64Of(input, MF_MT_FRAME_RATE), Pack(30, 1));
  EXPECT_EQ(Uint64Of(input, MF_MT_PIXEL_ASPECT_RATIO), Pack(1, 1));
  EXPECT_EQ(Uint32Of(input, MF_MT_INTERLACE_MODE), 2u);
  EXPECT_EQ(Uint32Of(input, MF_MT_YUV_MATRIX), 1u);
  EXPECT_EQ(Uint32Of(input, MF_MT_VIDEO_NOMINAL_RANGE), 2u);

  EXPECT_EQ(Uint32Of(script.attributes, MF_LOW_LATENCY), 1u);
  EXPECT_EQ(script.messages,
            (std::vector<MFT_MESSAGE_TYPE>{MFT_MESSAGE_COMMAND_FLUSH, MFT_MESSAGE_NOTIFY_BEGIN_STREAMING,
                                           MFT_MESSAGE_NOTIFY_START_OF_STREAM}));

  CloseEncoder(active);
  EXPECT_FALSE(active.transform);
  EXPECT_FALSE(active.codecApi);
  EXPECT_FALSE(active.activation);
  ASSERT_EQ(script.messages.size(), 5u);
  EXPECT_EQ(script.messages[3], MFT_MESSAGE_NOTIFY_END_OF_STREAM);
  EXPECT_EQ(script.messages[4], MFT_MESSAGE_NOTIFY_END_STREAMING);
}

struct ProfileCase {
  const char* name;
  bool refuseHigh;
  bool refuseMain;
  bool refuseInput;
  bool found;
  std::vector<UINT32> offered;
};

class ProfileTest : public MediaFoundationTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileTest, HighIsTriedFirstThenMain) {
  script.refuseProfileHigh = GetParam().refuseHigh;
  script.refuseProfileMain = GetParam().refuseMain;
  script.refuseInputType = GetParam().refuseInput;
  ActiveEncoder active;
  active.name = u"untouched";
  EXPECT_EQ(FindEncoder(active, 640, 360, false), GetParam().found);
  EXPECT_EQ(script.offeredProfiles, GetParam().offered);
  if (GetParam().found) {
    EXPECT_EQ(Uint32Of(script.outputType, MF_MT_MPEG2_PROFILE), GetParam().offered.back());
    CloseEncoder(active);
  } else {
    // The refused candidate was closed; the caller's record is as it was.
    EXPECT_EQ(active.name, u"untouched");
    EXPECT_FALSE(active.transform);
    ASSERT_GE(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[script.messages.size() - 2], MFT_MESSAGE_NOTIFY_END_OF_STREAM);
    EXPECT_EQ(script.messages.back(), MFT_MESSAGE_NOTIFY_END_STREAMING);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileTest,
                         ::testing::Values(ProfileCase{"High", false, false, false, true, {100}},
                                           ProfileCase{"MainWhenHighRefused", true, false, false, true, {100, 77}},
                                           ProfileCase{"NeitherProfile", true, true, false, false, {100, 77}},
                                           ProfileCase{"InputTypeRefused", false, false, true, false, {100}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(MediaFoundationTest, AsynchronousTransformIsUnlockedAndKeepsItsEventQueue) {
  script.async = true;
  script.outputInfoSize = 4096;
  ActiveEncoder active;
  ASSERT_TRUE(FindEncoder(active, 640, 360, false));
  EXPECT_TRUE(active.async);
  EXPECT_TRUE(active.events);
  EXPECT_EQ(active.outputBufferSize, 4096u);
  EXPECT_EQ(Uint32Of(script.attributes, MF_TRANSFORM_ASYNC_UNLOCK), 1u);
  CloseEncoder(active);
  EXPECT_FALSE(active.events);
}

TEST_F(MediaFoundationTest, WithoutCodecApiTheMediaTypesAloneConfigure) {
  script.offerCodecApi = false;
  ActiveEncoder active;
  ASSERT_TRUE(FindEncoder(active, 640, 360, true));
  EXPECT_FALSE(active.codecApi);
  EXPECT_TRUE(script.codecValues.empty());
  CloseEncoder(active);
}

// The encoder thread through the real adapter.
struct ThreadCase {
  const char* name;
  bool async;
  bool inBandParameterSets;
  bool streamChangeFirst;
};

void PrintTo(const ThreadCase& c, std::ostream* out) { *out << c.name; }

class EncoderThreadTest : public MediaFoundationTest,
                          public CollectsFrames,
                          public ::testing::WithParamInterface<ThreadCase> {};

TEST_P(EncoderThreadTest, FramesComeOutAsAccessUnitsWithTheirTimestamps) {
  script.async = GetParam().async;
  script.inBandParameterSets = GetParam().inBandParameterSets;
  script.streamChangeFirst = GetParam().streamChangeFirst;
  constexpr int32_t kWidth = 640;
  constexpr int32_t kHeight = 360;
  // Buffers the transform needs after its stream change, larger than the ones before.
  constexpr DWORD kChangedOutputSize = kWidth * kHeight * 3;
  script.changedOutputSize = kChangedOutputSize;
  VideoEncoder encoder(CreateEncoderPlatform());
  encoder.frameHandler = Collector();
  Bytes frame(static_cast<size_t>(kWidth) * kHeight * 3 / 2, 0x10);
  const double base = 5000.123456789;
  for (int i = 0; i < 3; ++i) {
    frame[0] = static_cast<uint8_t>(i + 1);
    encoder.SubmitFrame(frame.data(), kWidth, kHeight, base + i / 30.0);
    ASSERT_TRUE(WaitForDelivered(static_cast<size_t>(i) + 1)) << i;
  }
  encoder.Stop();

  EXPECT_EQ(encoder.EncoderStatus(), ActivationName() + (GetParam().async ? u" (hardware)" : u" (software)"));
  EXPECT_EQ(encoder.encodedCount.load(), 3);
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_TRUE(delivered[0].keyframe);
  EXPECT_EQ(delivered[0].accessUnit, Prefixed({0x65, 1}));
  EXPECT_EQ(delivered[0].sps, ScriptedSps());
  EXPECT_EQ(delivered[0].pps, ScriptedPps());
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(delivered[i].timestamp, base + i / 30.0, 100e-9) << i;
  EXPECT_FALSE(delivered[1].keyframe);
  EXPECT_EQ(delivered[2].accessUnit, Prefixed({0x41, 3}));
  EXPECT_EQ(script.forcedKeyframes, 1);
  ASSERT_EQ(script.inputTimes.size(), 3u);
  EXPECT_EQ(script.inputTimes[0], 0);
  EXPECT_EQ(script.inputTimes[1], 333333);
  for (DWORD size : script.outputBufferSizes) EXPECT_GE(size, static_cast<DWORD>(kWidth * kHeight * 2));
  if (GetParam().streamChangeFirst) {
    // Our stream on the type the transform offered after its change, and its new buffers.
    EXPECT_EQ(script.outputTypeSets, 2);
    IMFMediaType* output = script.outputType;
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(Uint64Of(output, MF_MT_FRAME_SIZE), Pack(kWidth, kHeight));
    EXPECT_EQ(Uint64Of(output, MF_MT_FRAME_RATE), Pack(30, 1));
    EXPECT_EQ(Uint32Of(output, MF_MT_AVG_BITRATE), 10000000u);
    EXPECT_EQ(Uint32Of(output, MF_MT_MPEG2_PROFILE), 100u);
    EXPECT_GE(script.outputBufferSizes.back(), kChangedOutputSize);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EncoderThreadTest,
                         ::testing::Values(ThreadCase{"Synchronous", false, true, false},
                                           ThreadCase{"Asynchronous", true, true, false},
                                           ThreadCase{"SequenceHeader", false, false, false},
                                           ThreadCase{"StreamChange", false, true, true},
                                           ThreadCase{"AsynchronousStreamChange", true, true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// The encoder thread on the adapter with factories that fail on request, against the
// synchronous scripted transform.
class FaultTest : public TransformEncoderTest {
 protected:
  FaultTest() : TransformEncoderTest(FailingFactories()) {}
  void SetUp() override {
    ArmSampleFault(SampleFault::None);
    TransformEncoderTest::SetUp();
  }
  void TearDown() override {
    TransformEncoderTest::TearDown();
    ArmSampleFault(SampleFault::None);
  }
};

struct InputFaultCase {
  const char* name;
  SampleFault fault;
};

void PrintTo(const InputFaultCase& c, std::ostream* out) { *out << c.name; }

class InputFaultTest : public FaultTest, public ::testing::WithParamInterface<InputFaultCase> {};

// A frame whose sample cannot be built completely never reaches the transform (an empty or
// unstamped sample would be encoded as a broken or misplaced picture); the drop is logged
// and the next frame goes in as usual.
TEST_P(InputFaultTest, FrameIsDroppedWithALogLineAndTheNextOneFlows) {
  LogCapture log(std::string("mf-input-fault-") + GetParam().name);
  Submit(1, 10.0);
  ASSERT_TRUE(WaitForDelivered(1));
  // Armed only once the thread has asked for the output after frame 1's (and so made its
  // sample), or that sample would take the fault instead of frame 2's.
  ASSERT_TRUE(WaitUntil([&] { return Recorded([](TransformScript& s) { return s.outputRequests; }) >= 2; }));
  ArmSampleFault(GetParam().fault);
  Submit(2, 11.0);
  ASSERT_TRUE(WaitUntil([] { return SampleFaultStruck(); }));
  Submit(3, 12.0);
  ASSERT_TRUE(WaitForDelivered(2));
  {
    std::lock_guard<std::mutex> guard(script.lock);
    EXPECT_EQ(script.inputFirstBytes, (Bytes{1, 3}));
    EXPECT_EQ(script.inputTimes, (std::vector<LONGLONG>{0, 20000000}));
  }
  EXPECT_EQ(delivered[1].accessUnit, Prefixed({0x41, 3}));
  EXPECT_NEAR(delivered[1].timestamp, 12.0, 100e-9);
  encoder.Stop();
  EXPECT_EQ(
      log.Lines("encoder: a picture could not be handed to the encoder (" + Hresult(kSampleFaultCode) + "), dropped"),
      1);
  EXPECT_EQ(log.Text().find("reopening"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Calls, InputFaultTest,
                         ::testing::Values(InputFaultCase{"CreateBuffer", SampleFault::CreateBuffer},
                                           InputFaultCase{"CreateSample", SampleFault::CreateSample},
                                           InputFaultCase{"AddBuffer", SampleFault::AddBuffer},
                                           InputFaultCase{"SetSampleTime", SampleFault::SetSampleTime},
                                           InputFaultCase{"SetSampleDuration", SampleFault::SetSampleDuration}),
                         [](const auto& param) { return std::string(param.param.name); });

// An output without a sample time cannot be placed on the phone's timeline: it is dropped
// with a log line, and because it may have been a keyframe (and later frames refer to it)
// the next frame is forced to be an IDR frame with the parameter sets.
TEST_F(FaultTest, OutputWithoutSampleTimeIsDroppedAndAKeyframeFollows) {
  LogCapture log("mf-unstamped-output");
  script.unstampedOutput = 1;
  Submit(1, 10.0);
  ASSERT_TRUE(WaitForDelivered(1));
  Submit(2, 11.0);
  ASSERT_TRUE(WaitUntil([this] { return OutputsGiven() >= 2; }));
  Submit(3, 12.0);
  ASSERT_TRUE(WaitForDelivered(2));
  encoder.Stop();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].accessUnit, Prefixed({0x65, 1}));
  EXPECT_TRUE(delivered[1].keyframe);
  EXPECT_EQ(delivered[1].accessUnit, Prefixed({0x65, 3}));
  EXPECT_EQ(delivered[1].sps, ScriptedSps());
  EXPECT_NEAR(delivered[1].timestamp, 12.0, 100e-9);
  EXPECT_EQ(script.forcedKeyframes, 2);
  EXPECT_EQ(encoder.encodedCount.load(), 2);
  EXPECT_EQ(log.Lines("encoder: the encoder's output could not be read (" + Hresult(MF_E_NO_SAMPLE_TIMESTAMP) + ")" +
                      ", dropped; asking for a keyframe"),
            1);
}

std::string ReadFile(const std::wstring& path) {
  std::string text;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return text;
  char chunk[4096];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  fclose(file);
  return text;
}

UINT32 SystemEncoderCount() {
  MFT_REGISTER_TYPE_INFO input = {MFMediaType_Video, MFVideoFormat_NV12};
  MFT_REGISTER_TYPE_INFO output = {MFMediaType_Video, MFVideoFormat_H264};
  UINT32 total = 0;
  for (UINT32 flags : {encoder_config::kHardwarePassFlags, encoder_config::kSoftwarePassFlags}) {
    IMFActivate** activations = nullptr;
    UINT32 count = 0;
    if (FAILED(MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, flags, &input, &output, &activations, &count))) continue;
    for (UINT32 i = 0; i < count; ++i) activations[i]->Release();
    CoTaskMemFree(activations);
    total += count;
  }
  return total;
}

TEST(MediaFoundationWithoutEncoder, ThreadReportsThatThereIsNoH264Encoder) {
  // Wine has no H.264 encoder; a Windows machine usually has one, and then this cannot run.
  if (SystemEncoderCount() > 0) GTEST_SKIP() << "this system has an H.264 encoder";
  wchar_t folder[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring path = std::wstring(folder) + L"qv_encoder_test.log";
  LogOpen(WideString(reinterpret_cast<const char16_t*>(path.c_str())));

  VideoEncoder encoder(CreateEncoderPlatform());
  Bytes frame(1920u * 1080u * 3u / 2u, 0x10);
  encoder.SubmitFrame(frame.data(), 1920, 1080, 1.0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (encoder.EncoderStatus() == u"starting" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  encoder.Stop();
  EXPECT_EQ(encoder.EncoderStatus(), u"no H.264 encoder");
  LogOpen(u"");  // closes the file
  EXPECT_NE(ReadFile(path).find("encoder: no H.264 encoder for 1920x1080"), std::string::npos);
  DeleteFileW(path.c_str());
}

}  // namespace
