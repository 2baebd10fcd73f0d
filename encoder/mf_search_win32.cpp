#include "encoder/mf_search_win32.h"

#include <codecapi.h>
#include <mferror.h>
#include <oleauto.h>

#include <algorithm>
#include <string>
#include <utility>

#include "base/log.h"
#include "encoder/mf_library_win32.h"

namespace {

using namespace encoder_config;
using namespace encoder_settings;

constexpr UINT32 kProgressive = 2;   // MFVideoInterlace_Progressive
constexpr UINT32 kMatrixBt709 = 1;   // MFVideoTransferMatrix_BT709
constexpr UINT32 kRange16To235 = 2;  // MFNominalRange_16_235
constexpr DWORD kSamplesProvidedMask = MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES;

UINT64 Pack(UINT32 high, UINT32 low) { return (static_cast<UINT64>(high) << 32) | low; }

// What the input and the output type say alike of the pictures.
void SetPictureAttributes(IMFMediaType* type, int32_t width, int32_t height) {
  type->SetUINT64(MF_MT_FRAME_SIZE, Pack(static_cast<UINT32>(width), static_cast<UINT32>(height)));
  type->SetUINT64(MF_MT_FRAME_RATE, Pack(kFrameRate, 1));
  type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, Pack(1, 1));
  type->SetUINT32(MF_MT_INTERLACE_MODE, kProgressive);
}

HRESULT SetUint32Value(ICodecAPI* api, const GUID& property, UINT32 value) {
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_UI4;
  variant.ulVal = value;
  return api->SetValue(&property, &variant);
}

void SetBoolValue(ICodecAPI* api, const GUID& property, bool value) {
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_BOOL;
  variant.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  api->SetValue(&property, &variant);
}

void ConfigureCodecApi(ActiveEncoder& active, bool hardwarePass, const EncoderRate& rate) {
  active.codecApi.Reset();
  if (FAILED(active.transform->QueryInterface(IID_ICodecAPI, active.codecApi.PutVoid())) || !active.codecApi) {
    active.codecApi.Reset();
    return;
  }
  ICodecAPI* api = active.codecApi.Get();
  SetUint32Value(api, CODECAPI_AVEncCommonRateControlMode, eAVEncCommonRateControlMode_CBR);
  SetCodecRate(api, rate);
  SetUint32Value(api, CODECAPI_AVEncMPVGOPSize, kGopSize);
  SetUint32Value(api, CODECAPI_AVEncMPVDefaultBPictureCount, kBFrameCount);
  SetBoolValue(api, CODECAPI_AVLowLatencyMode, true);
  // Hardware encoders have their own speed settings; this one is for the software ones.
  if (!hardwarePass) SetUint32Value(api, CODECAPI_AVEncCommonQualityVsSpeed, kSoftwareQualityVsSpeed);
}

bool SetOutputType(ActiveEncoder& active, int32_t width, int32_t height) {
  const uint32_t bitsPerSecond = active.rate.bitsPerSecond;
  ComRef<IMFMediaType> type;
  HRESULT hr = MediaFoundation().createMediaType(type.Put());
  if (FAILED(hr)) {
    Log("encoder: the encoder refused the H.264 output type (SetOutputType 0x%08lx)", static_cast<unsigned long>(hr));
    return false;
  }
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
  active.profile = kProfileHigh;
  SetOutputStreamAttributes(type.Get(), width, height, active.profile, bitsPerSecond);
  hr = active.transform->SetOutputType(0, type.Get(), 0);
  if (FAILED(hr)) {
    // Some encoders offer Main but not High; that is used without a word.
    active.profile = kProfileMain;
    type->SetUINT32(MF_MT_MPEG2_PROFILE, active.profile);
    hr = active.transform->SetOutputType(0, type.Get(), 0);
  }
  if (FAILED(hr)) {
    Log("encoder: the encoder refused the H.264 output type (SetOutputType 0x%08lx)", static_cast<unsigned long>(hr));
    return false;
  }
  return true;
}

bool SetInputType(ActiveEncoder& active, int32_t width, int32_t height) {
  ComRef<IMFMediaType> type;
  HRESULT hr = MediaFoundation().createMediaType(type.Put());
  if (SUCCEEDED(hr)) {
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    SetPictureAttributes(type.Get(), width, height);
    type->SetUINT32(MF_MT_YUV_MATRIX, kMatrixBt709);
    type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, kRange16To235);
    hr = active.transform->SetInputType(0, type.Get(), 0);
  }
  if (FAILED(hr)) {
    Log("encoder: the encoder refused the NV12 input type (SetInputType 0x%08lx)", static_cast<unsigned long>(hr));
    return false;
  }
  return true;
}

WideString StringAttribute(IMFActivate* activation, const GUID& key) {
  WideString value;
  LPWSTR text = nullptr;
  UINT32 length = 0;
  if (SUCCEEDED(activation->GetAllocatedString(key, &text, &length)) && text != nullptr) {
    value.assign(reinterpret_cast<const char16_t*>(text), length);
    CoTaskMemFree(text);
  }
  return value;
}

// Hardware transforms name their device (two GPUs of one maker share the class); every
// registered transform has its class. The friendly name is the last resort.
WideString TransformIdentity(IMFActivate* activation, const WideString& name) {
  WideString identity = StringAttribute(activation, MFT_ENUM_HARDWARE_URL_Attribute);
  if (!identity.empty()) return identity;
  GUID clsid = GUID_NULL;
  wchar_t text[40] = {};
  if (SUCCEEDED(activation->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid)) &&
      StringFromGUID2(clsid, text, static_cast<int>(sizeof text / sizeof text[0])) > 0) {
    return WideString(reinterpret_cast<const char16_t*>(text));
  }
  return name;
}

// Tries every activation object of one pass in order; true when one was moved into active.
bool TryCandidates(IMFActivate** activations, UINT32 count, ActiveEncoder& active, int32_t width, int32_t height,
                   bool hardwarePass, const std::vector<WideString>& skipped, const EncoderRate& rate) {
  for (UINT32 i = 0; i < count; ++i) {
    ActiveEncoder candidate;
    candidate.activation.Share(activations[i]);
    candidate.name = StringAttribute(activations[i], MFT_FRIENDLY_NAME_Attribute);
    candidate.identity = TransformIdentity(activations[i], candidate.name);
    const std::string name = ToUtf8(candidate.name);
    if (std::find(skipped.begin(), skipped.end(), candidate.identity) != skipped.end()) {
      Log("encoder: %s is skipped, it kept failing",
          ToUtf8(candidate.name.empty() ? candidate.identity : candidate.name).c_str());
      continue;  // never activated: nothing to close
    }
    const bool accepted =
        SUCCEEDED(activations[i]->ActivateObject(IID_IMFTransform, candidate.transform.PutVoid())) &&
        candidate.transform && ConfigureEncoder(candidate, width, height, hardwarePass, rate);
    if (accepted) {
      Log("encoder: using %s (%s, %dx%d)", name.c_str(), candidate.async ? "hardware/async" : "sync",
          static_cast<int>(width), static_cast<int>(height));
      active = std::move(candidate);  // releases the caller's previous references
      return true;
    }
    Log("encoder: %s did not accept the format, trying the next", name.c_str());
    CloseEncoder(candidate);
  }
  return false;
}

}  // namespace

bool FindEncoder(ActiveEncoder& active, int32_t width, int32_t height, bool allowHardware,
                 const std::vector<WideString>& skipped, const EncoderRate& rate) {
  MFT_REGISTER_TYPE_INFO input = {MFMediaType_Video, MFVideoFormat_NV12};
  MFT_REGISTER_TYPE_INFO output = {MFMediaType_Video, MFVideoFormat_H264};
  for (int pass = allowHardware ? 0 : 1; pass < 2; ++pass) {
    const bool hardwarePass = pass == 0;
    IMFActivate** activations = nullptr;
    UINT32 count = 0;
    const HRESULT hr = MediaFoundation().enumTransforms(MFT_CATEGORY_VIDEO_ENCODER,
                                                        hardwarePass ? kHardwarePassFlags : kSoftwarePassFlags,
                                                        &input, &output, &activations, &count);
    if (FAILED(hr)) continue;
    const bool found = TryCandidates(activations, count, active, width, height, hardwarePass, skipped, rate);
    for (UINT32 i = 0; i < count; ++i) {
      if (activations[i] != nullptr) activations[i]->Release();
    }
    CoTaskMemFree(activations);
    if (found) return true;
  }
  return false;
}

bool ConfigureEncoder(ActiveEncoder& active, int32_t width, int32_t height, bool hardwarePass,
                      const EncoderRate& rate) {
  IMFTransform* transform = active.transform.Get();
  active.rate = rate;
  ComRef<IMFAttributes> attributes;
  if (SUCCEEDED(transform->GetAttributes(attributes.Put())) && attributes) {
    UINT32 async = 0;
    if (SUCCEEDED(attributes->GetUINT32(MF_TRANSFORM_ASYNC, &async)) && async != 0) {
      active.async = true;
      // An asynchronous transform refuses to work until the caller says it knows the model.
      attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1);
    }
    attributes->SetUINT32(MF_LOW_LATENCY, 1);
  }

  ConfigureCodecApi(active, hardwarePass, rate);
  if (!SetOutputType(active, width, height)) return false;
  if (!SetInputType(active, width, height)) return false;

  ReadOutputStreamInfo(active, width, height);

  if (active.async) {
    active.events.Reset();
    if (FAILED(transform->QueryInterface(IID_IMFMediaEventGenerator, active.events.PutVoid()))) {
      active.events.Reset();
    }
  }

  transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  return !(active.async && !active.events);
}

// Windows 8 and later let the mean bit rate change while the encoder runs ("In Windows 8, you
// can set the average bit rate during encoding", H.264 Video Encoder, Codec Properties); the
// buffer is the HRD's, in bytes for H.264 (AVEncCommonBufferSize property). Transforms that
// cannot take a change while they stream refuse it (webrtc-uwp/webrtc-uwp-sdk#206: the
// mean-bit-rate path "doesn't work on some encoders").
HRESULT SetCodecRate(ICodecAPI* api, const EncoderRate& rate) {
  const HRESULT hr = SetUint32Value(api, CODECAPI_AVEncCommonMeanBitRate, rate.bitsPerSecond);
  SetUint32Value(api, CODECAPI_AVEncCommonBufferSize, rate.bufferBits / 8);
  return hr;
}

void SetOutputStreamAttributes(IMFMediaType* type, int32_t width, int32_t height, UINT32 profile,
                               uint32_t bitsPerSecond) {
  type->SetUINT32(MF_MT_AVG_BITRATE, bitsPerSecond);
  SetPictureAttributes(type, width, height);
  type->SetUINT32(MF_MT_MPEG2_PROFILE, profile);
}

void ReadOutputStreamInfo(ActiveEncoder& active, int32_t width, int32_t height) {
  MFT_OUTPUT_STREAM_INFO info = {};
  active.transform->GetOutputStreamInfo(0, &info);
  active.providesSamples = (info.dwFlags & kSamplesProvidedMask) != 0;
  active.outputBufferSize =
      info.cbSize != 0 ? info.cbSize
                       : static_cast<uint32_t>(static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 2);
}
