// The test encoder's transform as the program drives it: configured by the program's own
// ConfigureEncoder, then fed and drained by hand to check the streaming rules the program
// and Media Foundation rely on. The stream's pixels are checked by the Linux writer tests;
// here the output must be the writer's bytes for the same picture.
#include <windows.h>
#include <codecapi.h>
#include <mfapi.h>
#include <mferror.h>
#include <mftransform.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/com_ref_win32.h"
#include "encoder/encoder_settings.h"
#include "encoder/mf_search_win32.h"
#include "tests/encoder/media_foundation_environment_win32.h"
#include "tests/encoder/test_h264_mft/pcm_h264_writer.h"
#include "tests/encoder/test_h264_mft/test_h264_transform_win32.h"

namespace {

using Bytes = std::vector<uint8_t>;

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new MediaFoundationEnvironment);

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;

UINT64 Pack(UINT32 high, UINT32 low) { return (static_cast<UINT64>(high) << 32) | low; }

Bytes Picture(uint8_t seed) {
  Bytes nv12(kFrameBytes);
  for (size_t i = 0; i < nv12.size(); ++i) nv12[i] = static_cast<uint8_t>(seed + i * 7);
  return nv12;
}

ComRef<IMFSample> SampleOf(const Bytes& bytes, LONGLONG time, LONGLONG duration) {
  ComRef<IMFSample> sample;
  ComRef<IMFMediaBuffer> buffer;
  MFCreateSample(sample.Put());
  MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), buffer.Put());
  BYTE* data = nullptr;
  buffer->Lock(&data, nullptr, nullptr);
  std::memcpy(data, bytes.data(), bytes.size());
  buffer->Unlock();
  buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
  sample->AddBuffer(buffer.Get());
  sample->SetSampleTime(time);
  sample->SetSampleDuration(duration);
  return sample;
}

struct Output {
  HRESULT hr = E_FAIL;
  Bytes bytes;
  LONGLONG time = -1;
  LONGLONG duration = -1;
  UINT32 cleanPoint = 0xFF;
};

Output Drain(IMFTransform* transform, DWORD capacity) {
  Output result;
  ComRef<IMFSample> sample;
  ComRef<IMFMediaBuffer> buffer;
  MFCreateSample(sample.Put());
  MFCreateMemoryBuffer(capacity, buffer.Put());
  sample->AddBuffer(buffer.Get());
  MFT_OUTPUT_DATA_BUFFER output = {};
  output.pSample = sample.Get();
  DWORD status = 0;
  result.hr = transform->ProcessOutput(0, 1, &output, &status);
  if (SUCCEEDED(result.hr)) {
    BYTE* data = nullptr;
    DWORD length = 0;
    buffer->Lock(&data, nullptr, &length);
    result.bytes.assign(data, data + length);
    buffer->Unlock();
    sample->GetSampleTime(&result.time);
    sample->GetSampleDuration(&result.duration);
    sample->GetUINT32(MFSampleExtension_CleanPoint, &result.cleanPoint);
  }
  return result;
}

bool HasIdrSlice(const Bytes& bytes) {
  for (size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == 5) return true;
  }
  return false;
}

// A transform configured exactly as the program configures a software-pass candidate.
class ConfiguredTransform : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CreateTestH264Transform(IID_IMFTransform, active_.transform.PutVoid())));
    ASSERT_TRUE(ConfigureEncoder(active_, kWidth, kHeight, false));
    ASSERT_TRUE(writer_.Configure(kWidth, kHeight, pcm_h264::kProfileHigh));
    capacity_ = active_.outputBufferSize;
  }
  void TearDown() override { CloseEncoder(active_); }
  IMFTransform* Transform() { return active_.transform.Get(); }

  void SetUint(const GUID& property, ULONG value) {
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_UI4;
    variant.ulVal = value;
    ASSERT_EQ(active_.codecApi->SetValue(&property, &variant), S_OK);
  }
  Output Encode(const Bytes& picture, LONGLONG time) {
    EXPECT_EQ(Transform()->ProcessInput(0, SampleOf(picture, time, 333333).Get(), 0), S_OK);
    return Drain(Transform(), capacity_);
  }

  ActiveEncoder active_;
  pcm_h264::PcmH264Writer writer_;
  DWORD capacity_ = 0;
};

TEST_F(ConfiguredTransform, TakesTheProgramsConfigurationAndReportsWhatItWasGiven) {
  EXPECT_FALSE(active_.async);
  EXPECT_FALSE(active_.providesSamples);
  ASSERT_TRUE(active_.codecApi);
  EXPECT_EQ(active_.outputBufferSize, writer_.MaxPictureBytes());
  // High was asked for first and taken.
  ComRef<IMFMediaType> type;
  ASSERT_EQ(Transform()->GetOutputCurrentType(0, type.Put()), S_OK);
  UINT32 profile = 0;
  type->GetUINT32(MF_MT_MPEG2_PROFILE, &profile);
  EXPECT_EQ(profile, 100u);
  // The sequence header, for callers that want it out of band, is the in-band one.
  const Bytes& header = writer_.SequenceHeader();
  Bytes blob(header.size() + 16);
  UINT32 size = 0;
  ASSERT_EQ(type->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, blob.data(), static_cast<UINT32>(blob.size()), &size), S_OK);
  blob.resize(size);
  EXPECT_EQ(blob, header);

  VARIANT value;
  VariantInit(&value);
  ASSERT_EQ(active_.codecApi->GetValue(&CODECAPI_AVEncMPVGOPSize, &value), S_OK);
  EXPECT_EQ(value.ulVal, encoder_settings::kGopSize);
  ASSERT_EQ(active_.codecApi->GetValue(&CODECAPI_AVEncCommonMeanBitRate, &value), S_OK);
  EXPECT_EQ(value.ulVal, encoder_settings::kCeilingBitRate);
  ASSERT_EQ(active_.codecApi->GetValue(&CODECAPI_AVLowLatencyMode, &value), S_OK);
  EXPECT_EQ(value.boolVal, VARIANT_TRUE);
  ASSERT_EQ(active_.codecApi->GetValue(&CODECAPI_AVEncCommonQualityVsSpeed, &value), S_OK);
  EXPECT_EQ(value.ulVal, encoder_config::kSoftwareQualityVsSpeed);
  // There are no B pictures to have.
  value.vt = VT_UI4;
  value.ulVal = 2;
  EXPECT_EQ(active_.codecApi->SetValue(&CODECAPI_AVEncMPVDefaultBPictureCount, &value), E_INVALIDARG);
}

TEST_F(ConfiguredTransform, OnePictureInOneOutWithItsTimesAndTheWritersBytes) {
  EXPECT_EQ(Drain(Transform(), capacity_).hr, MF_E_TRANSFORM_NEED_MORE_INPUT);
  const Bytes picture = Picture(3);
  ASSERT_EQ(Transform()->ProcessInput(0, SampleOf(picture, 1234567, 333333).Get(), 0), S_OK);
  // A synchronous encoder holds one picture until it is drained.
  EXPECT_EQ(Transform()->ProcessInput(0, SampleOf(picture, 1567900, 333333).Get(), 0), MF_E_NOTACCEPTING);
  // Too small a buffer is refused and the picture stays for a bigger one.
  EXPECT_EQ(Drain(Transform(), static_cast<DWORD>(kFrameBytes)).hr, MF_E_BUFFERTOOSMALL);
  const Output out = Drain(Transform(), capacity_);
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_EQ(out.time, 1234567);
  EXPECT_EQ(out.duration, 333333);
  EXPECT_EQ(out.cleanPoint, 1u);
  Bytes expected(writer_.MaxPictureBytes());
  expected.resize(writer_.WritePicture(picture.data(), true, expected.data()));
  EXPECT_EQ(out.bytes, expected);
  EXPECT_EQ(Drain(Transform(), capacity_).hr, MF_E_TRANSFORM_NEED_MORE_INPUT);
}

TEST_F(ConfiguredTransform, KeyframesAtTheGopSizeOnRequestAndAfterAFlush) {
  SetUint(CODECAPI_AVEncMPVGOPSize, 3);
  const Bytes picture = Picture(9);
  std::vector<bool> idr;
  for (int f = 0; f < 7; ++f) {
    if (f == 4) SetUint(CODECAPI_AVEncVideoForceKeyFrame, 1);
    const Output out = Encode(picture, f * 333333);
    ASSERT_EQ(out.hr, S_OK) << "picture " << f;
    EXPECT_EQ(out.cleanPoint == 1, HasIdrSlice(out.bytes)) << "picture " << f;
    idr.push_back(HasIdrSlice(out.bytes));
  }
  // 0 and 3 by the GOP, 4 forced, and the count starts again from the forced one.
  EXPECT_EQ(idr, (std::vector<bool>{true, false, false, true, true, false, false}));

  ASSERT_EQ(Transform()->ProcessInput(0, SampleOf(picture, 0, 333333).Get(), 0), S_OK);
  Transform()->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
  EXPECT_EQ(Drain(Transform(), capacity_).hr, MF_E_TRANSFORM_NEED_MORE_INPUT);
  EXPECT_TRUE(HasIdrSlice(Encode(picture, 0).bytes));
}

// Media types the stream cannot honour are refused, so that a caller does not stream a
// format it did not get.
TEST(TestH264Transform, RefusesTypesItCannotHonour) {
  struct Case {
    const char* what;
    UINT32 width, height, interlace, profile;
    UINT64 rate;
    GUID subtype;
  };
  const Case cases[] = {
      {"odd width", 63, 48, 2, 100, Pack(30, 1), MFVideoFormat_H264},
      {"interlaced", 64, 48, 3, 100, Pack(30, 1), MFVideoFormat_H264},
      {"High 10", 64, 48, 2, 110, Pack(30, 1), MFVideoFormat_H264},
      {"no frame rate", 64, 48, 2, 100, 0, MFVideoFormat_H264},
      {"not H.264", 64, 48, 2, 100, Pack(30, 1), MFVideoFormat_HEVC},
  };
  for (const Case& c : cases) {
    ComRef<IMFTransform> transform;
    ASSERT_EQ(CreateTestH264Transform(IID_IMFTransform, transform.PutVoid()), S_OK);
    ComRef<IMFMediaType> type;
    MFCreateMediaType(type.Put());
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, c.subtype);
    type->SetUINT64(MF_MT_FRAME_SIZE, Pack(c.width, c.height));
    if (c.rate != 0) type->SetUINT64(MF_MT_FRAME_RATE, c.rate);
    type->SetUINT32(MF_MT_INTERLACE_MODE, c.interlace);
    type->SetUINT32(MF_MT_MPEG2_PROFILE, c.profile);
    EXPECT_EQ(transform->SetOutputType(0, type.Get(), 0), MF_E_INVALIDMEDIATYPE) << c.what;
  }

  // The output type fixes the size: an input type before it, or of another size, is refused.
  ComRef<IMFTransform> transform;
  ASSERT_EQ(CreateTestH264Transform(IID_IMFTransform, transform.PutVoid()), S_OK);
  ComRef<IMFMediaType> input;
  MFCreateMediaType(input.Put());
  input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  input->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
  input->SetUINT64(MF_MT_FRAME_SIZE, Pack(32, 32));
  input->SetUINT64(MF_MT_FRAME_RATE, Pack(30, 1));
  EXPECT_EQ(transform->SetInputType(0, input.Get(), 0), MF_E_TRANSFORM_TYPE_NOT_SET);
  ComRef<IMFMediaType> output;
  MFCreateMediaType(output.Put());
  output->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  output->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
  output->SetUINT64(MF_MT_FRAME_SIZE, Pack(64, 48));
  output->SetUINT64(MF_MT_FRAME_RATE, Pack(30, 1));
  ASSERT_EQ(transform->SetOutputType(0, output.Get(), 0), S_OK);
  EXPECT_EQ(transform->SetInputType(0, input.Get(), 0), MF_E_INVALIDMEDIATYPE);
  input->SetUINT64(MF_MT_FRAME_SIZE, Pack(64, 48));
  EXPECT_EQ(transform->SetInputType(0, input.Get(), 0), S_OK);
  // Without a profile the stream is (Constrained) Baseline.
  ComRef<IMFMediaType> current;
  ASSERT_EQ(transform->GetOutputCurrentType(0, current.Put()), S_OK);
  UINT8 header[64] = {};
  UINT32 size = 0;
  ASSERT_EQ(current->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, header, sizeof header, &size), S_OK);
  EXPECT_EQ(header[5], 66);
}

}  // namespace
