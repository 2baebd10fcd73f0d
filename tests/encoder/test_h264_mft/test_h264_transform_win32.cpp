#include "tests/encoder/test_h264_mft/test_h264_transform_win32.h"

#include <codecapi.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <oleauto.h>
#include <strmif.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "tests/com_object_win32.h"
#include "tests/encoder/test_h264_mft/pcm_h264_writer.h"

namespace {

std::atomic<LONG> g_liveTransforms{0};

constexpr UINT32 kProgressive = 2;  // MFVideoInterlace_Progressive
constexpr UINT64 kSquarePixels = (1ull << 32) | 1;
constexpr ULONG kMaxRateControlMode = eAVEncCommonRateControlMode_GlobalLowDelayVBR;
constexpr ULONG kMaxQualityVsSpeed = 100;
constexpr ULONG kDefaultMeanBitRate = 10000000;
constexpr ULONG kDefaultQualityVsSpeed = 50;
// No GOP size set: keyframes only at the start and on request.
constexpr ULONG kDefaultGopSize = 0;

template <typename T>
void ReleaseSlot(T*& slot) {
  if (slot != nullptr) slot->Release();
  slot = nullptr;
}

// A type of our own: the caller may change the one it set afterwards.
HRESULT CopyType(IMFMediaType* type, IMFMediaType** copy) {
  HRESULT hr = MFCreateMediaType(copy);
  if (FAILED(hr)) return hr;
  hr = type->CopyAllItems(*copy);
  if (FAILED(hr)) ReleaseSlot(*copy);
  return hr;
}

bool SameRatio(IMFMediaType* a, IMFMediaType* b, REFGUID key) {
  UINT32 an = 0, ad = 0, bn = 0, bd = 0;
  if (FAILED(MFGetAttributeRatio(a, key, &an, &ad)) || FAILED(MFGetAttributeRatio(b, key, &bn, &bd))) {
    return false;
  }
  return static_cast<uint64_t>(an) * bd == static_cast<uint64_t>(bn) * ad;
}

// What both media types must say, or not say at all: whole frames at a real rate, square
// pixels. The stream carries no timing or aspect information, so nothing else can be kept.
bool VideoBasicsAcceptable(IMFMediaType* type, REFGUID subtype) {
  GUID major = GUID_NULL, sub = GUID_NULL;
  if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Video) return false;
  if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &sub)) || sub != subtype) return false;
  UINT32 numerator = 0, denominator = 0;
  if (FAILED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &numerator, &denominator)) || numerator == 0 ||
      denominator == 0) {
    return false;
  }
  UINT32 interlace = kProgressive;
  type->GetUINT32(MF_MT_INTERLACE_MODE, &interlace);
  if (interlace != kProgressive) return false;
  UINT64 aspect = kSquarePixels;
  type->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &aspect);
  return aspect == kSquarePixels;
}

class TestH264Transform : public ComObject<IMFTransform, ICodecAPI> {
 public:
  TestH264Transform() {
    ++g_liveTransforms;
    MFCreateAttributes(&attributes_, 2);
  }

  // IUnknown
  void* Offer(REFIID iid) override {
    if (iid == IID_IMFTransform) return static_cast<IMFTransform*>(this);
    if (iid == IID_ICodecAPI) return static_cast<ICodecAPI*>(this);
    return nullptr;
  }

  // IMFTransform: one input and one output stream, both fixed.
  STDMETHODIMP GetStreamLimits(DWORD* inMin, DWORD* inMax, DWORD* outMin, DWORD* outMax) override {
    if (inMin == nullptr || inMax == nullptr || outMin == nullptr || outMax == nullptr) return E_POINTER;
    *inMin = *inMax = *outMin = *outMax = 1;
    return S_OK;
  }
  STDMETHODIMP GetStreamCount(DWORD* inputs, DWORD* outputs) override {
    if (inputs == nullptr || outputs == nullptr) return E_POINTER;
    *inputs = *outputs = 1;
    return S_OK;
  }
  STDMETHODIMP GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetInputStreamInfo(DWORD stream, MFT_INPUT_STREAM_INFO* info) override {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (info == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    *info = {};
    info->dwFlags = MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                    MFT_INPUT_STREAM_FIXED_SAMPLE_SIZE;
    info->cbSize = inputType_ != nullptr ? static_cast<DWORD>(writer_.FrameBytes()) : 0;
    return S_OK;
  }
  STDMETHODIMP GetOutputStreamInfo(DWORD stream, MFT_OUTPUT_STREAM_INFO* info) override {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (info == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    *info = {};
    // The caller allocates; a picture is about 1.5 bytes a pixel, more than the usual
    // width x height x 2 guess covers in the worst case of escaping, so the bound is given.
    info->dwFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER;
    info->cbSize = outputType_ != nullptr ? static_cast<DWORD>(writer_.MaxPictureBytes()) : 0;
    return S_OK;
  }
  STDMETHODIMP GetAttributes(IMFAttributes** out) override {
    if (out == nullptr) return E_POINTER;
    if (attributes_ == nullptr) return E_OUTOFMEMORY;
    *out = attributes_;
    attributes_->AddRef();
    return S_OK;
  }
  STDMETHODIMP GetInputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
  STDMETHODIMP GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
  STDMETHODIMP DeleteInputStream(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }

  STDMETHODIMP GetInputAvailableType(DWORD stream, DWORD index, IMFMediaType** out) override {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (out == nullptr) return E_POINTER;
    if (index != 0) return MF_E_NO_MORE_TYPES;
    std::lock_guard<std::mutex> guard(lock_);
    if (outputType_ == nullptr) return MF_E_TRANSFORM_TYPE_NOT_SET;
    IMFMediaType* type = nullptr;
    HRESULT hr = MFCreateMediaType(&type);
    if (FAILED(hr)) return hr;
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    UINT64 value = 0;
    if (SUCCEEDED(outputType_->GetUINT64(MF_MT_FRAME_SIZE, &value))) type->SetUINT64(MF_MT_FRAME_SIZE, value);
    if (SUCCEEDED(outputType_->GetUINT64(MF_MT_FRAME_RATE, &value))) type->SetUINT64(MF_MT_FRAME_RATE, value);
    type->SetUINT32(MF_MT_INTERLACE_MODE, kProgressive);
    *out = type;
    return S_OK;
  }
  STDMETHODIMP GetOutputAvailableType(DWORD stream, DWORD index, IMFMediaType** out) override {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (out == nullptr) return E_POINTER;
    if (index != 0) return MF_E_NO_MORE_TYPES;
    std::lock_guard<std::mutex> guard(lock_);
    IMFMediaType* type = nullptr;
    HRESULT hr = MFCreateMediaType(&type);
    if (FAILED(hr)) return hr;
    if (outputType_ != nullptr) {
      outputType_->CopyAllItems(type);
    } else {
      type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
      type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
    }
    *out = type;
    return S_OK;
  }

  // The output type comes first, as with the system's encoders: it fixes size and profile.
  STDMETHODIMP SetOutputType(DWORD stream, IMFMediaType* type, DWORD flags) override {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard<std::mutex> guard(lock_);
    if (pending_ != nullptr) return MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING;
    if (type == nullptr) {
      if ((flags & MFT_SET_TYPE_TEST_ONLY) == 0) {
        ReleaseSlot(outputType_);
        ReleaseSlot(inputType_);
      }
      return S_OK;
    }
    if (!VideoBasicsAcceptable(type, MFVideoFormat_H264)) return MF_E_INVALIDMEDIATYPE;
    UINT32 width = 0, height = 0;
    if (FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height))) return MF_E_INVALIDMEDIATYPE;
    // Absent means Baseline, as the system's encoder takes it.
    UINT32 profile = pcm_h264::kProfileBaseline;
    type->GetUINT32(MF_MT_MPEG2_PROFILE, &profile);
    if (profile == eAVEncH264VProfile_ConstrainedBase) profile = pcm_h264::kProfileBaseline;
    // MF_MT_AVG_BITRATE is taken as given: a lossless stream's rate is the picture size's.
    pcm_h264::PcmH264Writer writer;
    if (profile > 0xFF ||
        !writer.Configure(static_cast<int32_t>(width), static_cast<int32_t>(height), static_cast<uint8_t>(profile))) {
      return MF_E_INVALIDMEDIATYPE;
    }
    if ((flags & MFT_SET_TYPE_TEST_ONLY) != 0) return S_OK;

    IMFMediaType* copy = nullptr;
    const HRESULT hr = CopyType(type, &copy);
    if (FAILED(hr)) return hr;
    const std::vector<uint8_t>& header = writer.SequenceHeader();
    copy->SetBlob(MF_MT_MPEG_SEQUENCE_HEADER, header.data(), static_cast<UINT32>(header.size()));
    ReleaseSlot(outputType_);
    outputType_ = copy;
    // An input type of another size no longer fits.
    if (inputType_ != nullptr && !SameRatio(inputType_, outputType_, MF_MT_FRAME_SIZE)) ReleaseSlot(inputType_);
    writer_ = std::move(writer);
    keyframeDue_ = true;
    return S_OK;
  }
  STDMETHODIMP SetInputType(DWORD stream, IMFMediaType* type, DWORD flags) override {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard<std::mutex> guard(lock_);
    if (pending_ != nullptr) return MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING;
    if (type == nullptr) {
      if ((flags & MFT_SET_TYPE_TEST_ONLY) == 0) ReleaseSlot(inputType_);
      return S_OK;
    }
    if (outputType_ == nullptr) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (!VideoBasicsAcceptable(type, MFVideoFormat_NV12) || !SameRatio(type, outputType_, MF_MT_FRAME_SIZE) ||
        !SameRatio(type, outputType_, MF_MT_FRAME_RATE)) {
      return MF_E_INVALIDMEDIATYPE;
    }
    // Matrix and range are the samples' own; PCM passes them through unchanged.
    if ((flags & MFT_SET_TYPE_TEST_ONLY) != 0) return S_OK;
    IMFMediaType* copy = nullptr;
    const HRESULT hr = CopyType(type, &copy);
    if (FAILED(hr)) return hr;
    ReleaseSlot(inputType_);
    inputType_ = copy;
    return S_OK;
  }
  STDMETHODIMP GetInputCurrentType(DWORD stream, IMFMediaType** out) override {
    return CurrentType(stream, inputType_, out);
  }
  STDMETHODIMP GetOutputCurrentType(DWORD stream, IMFMediaType** out) override {
    return CurrentType(stream, outputType_, out);
  }
  STDMETHODIMP GetInputStatus(DWORD stream, DWORD* flags) override {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (flags == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (!TypesSet()) return MF_E_TRANSFORM_TYPE_NOT_SET;
    *flags = pending_ == nullptr ? MFT_INPUT_STATUS_ACCEPT_DATA : 0;
    return S_OK;
  }
  STDMETHODIMP GetOutputStatus(DWORD* flags) override {
    if (flags == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (!TypesSet()) return MF_E_TRANSFORM_TYPE_NOT_SET;
    *flags = pending_ != nullptr ? MFT_OUTPUT_STATUS_SAMPLE_READY : 0;
    return S_OK;
  }
  STDMETHODIMP SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  STDMETHODIMP ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }

  STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) override {
    std::lock_guard<std::mutex> guard(lock_);
    switch (message) {
      case MFT_MESSAGE_COMMAND_FLUSH:
        ReleaseSlot(pending_);
        keyframeDue_ = true;
        return S_OK;
      case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
        keyframeDue_ = true;
        return S_OK;
      // Software only: no Direct3D device manager is taken.
      case MFT_MESSAGE_SET_D3D_MANAGER:
        return E_NOTIMPL;
      // Synchronous and without delay: a held frame comes out on the next ProcessOutput
      // anyway, so draining, the stream's end and the streaming notices need nothing.
      default:
        return S_OK;
    }
  }

  STDMETHODIMP ProcessInput(DWORD stream, IMFSample* sample, DWORD) override {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (sample == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (!TypesSet()) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (pending_ != nullptr) return MF_E_NOTACCEPTING;
    DWORD length = 0;
    if (FAILED(sample->GetTotalLength(&length)) || length < writer_.FrameBytes()) return E_INVALIDARG;
    // The sample is held, not copied: it is encoded straight into the output buffer.
    pending_ = sample;
    pending_->AddRef();
    return S_OK;
  }

  STDMETHODIMP ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override {
    if (buffers == nullptr || status == nullptr) return E_POINTER;
    if (count != 1) return E_INVALIDARG;
    *status = 0;
    std::lock_guard<std::mutex> guard(lock_);
    if (!TypesSet()) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (pending_ == nullptr) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    if (buffers[0].dwStreamID != 0) return MF_E_INVALIDSTREAMNUMBER;
    buffers[0].dwStatus = 0;
    buffers[0].pEvents = nullptr;
    IMFSample* target = buffers[0].pSample;
    if (target == nullptr) return E_INVALIDARG;  // the caller allocates output samples

    IMFMediaBuffer* outBuffer = nullptr;
    HRESULT hr = target->GetBufferByIndex(0, &outBuffer);
    if (FAILED(hr)) return hr;
    IMFMediaBuffer* inBuffer = nullptr;
    hr = pending_->ConvertToContiguousBuffer(&inBuffer);
    BYTE* in = nullptr;
    BYTE* out = nullptr;
    DWORD inLength = 0, outCapacity = 0;
    bool inLocked = false, outLocked = false;
    if (SUCCEEDED(hr)) hr = inBuffer->Lock(&in, nullptr, &inLength);
    inLocked = SUCCEEDED(hr) && inBuffer != nullptr;
    if (SUCCEEDED(hr) && inLength < writer_.FrameBytes()) hr = E_INVALIDARG;
    if (SUCCEEDED(hr)) hr = outBuffer->Lock(&out, &outCapacity, nullptr);
    outLocked = SUCCEEDED(hr);
    // The input stays held when the output buffer is too small: a bigger one may follow.
    if (SUCCEEDED(hr) && outCapacity < writer_.MaxPictureBytes()) hr = MF_E_BUFFERTOOSMALL;
    bool idr = false;
    if (SUCCEEDED(hr)) {
      idr = keyframeDue_ || forceKeyframe_ || (gopSize_ != 0 && picturesSinceIdr_ >= gopSize_);
      const size_t size = writer_.WritePicture(in, idr, out);
      outBuffer->SetCurrentLength(static_cast<DWORD>(size));
      keyframeDue_ = forceKeyframe_ = false;
      picturesSinceIdr_ = idr ? 1 : picturesSinceIdr_ + 1;
    }
    if (outLocked) outBuffer->Unlock();
    if (inLocked) inBuffer->Unlock();
    ReleaseSlot(inBuffer);
    ReleaseSlot(outBuffer);
    if (hr == MF_E_BUFFERTOOSMALL) return hr;

    if (SUCCEEDED(hr)) {
      LONGLONG value = 0;
      if (SUCCEEDED(pending_->GetSampleTime(&value))) target->SetSampleTime(value);
      if (SUCCEEDED(pending_->GetSampleDuration(&value))) target->SetSampleDuration(value);
      target->SetUINT32(MFSampleExtension_CleanPoint, idr ? 1 : 0);
    }
    // A frame that cannot be read is dropped, so that the next one is taken.
    ReleaseSlot(pending_);
    return hr;
  }

  // ICodecAPI: the settings an H.264 encoder is given. Those that a lossless intra-only
  // stream meets by its nature (rate control, bit rate, low latency, speed) are kept and
  // reported back; the GOP size and forced keyframes decide where IDR pictures go; B
  // pictures do not exist, so only a count of 0 is taken.
  STDMETHODIMP IsSupported(const GUID* property) override {
    return property != nullptr && Known(*property) ? S_OK : E_NOTIMPL;
  }
  STDMETHODIMP IsModifiable(const GUID* property) override { return IsSupported(property); }
  STDMETHODIMP GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultValue(const GUID* property, VARIANT* value) override {
    if (property == nullptr || value == nullptr) return E_POINTER;
    const GUID& p = *property;
    if (p == CODECAPI_AVLowLatencyMode) return Bool(value, false);
    if (p == CODECAPI_AVEncCommonRateControlMode) return Number(value, eAVEncCommonRateControlMode_CBR);
    if (p == CODECAPI_AVEncCommonMeanBitRate) return Number(value, kDefaultMeanBitRate);
    if (p == CODECAPI_AVEncMPVGOPSize) return Number(value, kDefaultGopSize);
    if (p == CODECAPI_AVEncMPVDefaultBPictureCount || p == CODECAPI_AVEncVideoForceKeyFrame) return Number(value, 0);
    if (p == CODECAPI_AVEncCommonQualityVsSpeed) return Number(value, kDefaultQualityVsSpeed);
    return E_NOTIMPL;
  }
  STDMETHODIMP GetValue(const GUID* property, VARIANT* value) override {
    if (property == nullptr || value == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    const GUID& p = *property;
    if (p == CODECAPI_AVLowLatencyMode) return Bool(value, lowLatency_);
    if (p == CODECAPI_AVEncCommonRateControlMode) return Number(value, rateControlMode_);
    if (p == CODECAPI_AVEncCommonMeanBitRate) return Number(value, meanBitRate_);
    if (p == CODECAPI_AVEncMPVGOPSize) return Number(value, gopSize_);
    if (p == CODECAPI_AVEncMPVDefaultBPictureCount) return Number(value, 0);
    if (p == CODECAPI_AVEncCommonQualityVsSpeed) return Number(value, qualityVsSpeed_);
    if (p == CODECAPI_AVEncVideoForceKeyFrame) return Number(value, forceKeyframe_ ? 1 : 0);
    return E_NOTIMPL;
  }
  STDMETHODIMP SetValue(const GUID* property, VARIANT* value) override {
    if (property == nullptr || value == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    const GUID& p = *property;
    if (p == CODECAPI_AVLowLatencyMode) {
      if (value->vt != VT_BOOL) return E_INVALIDARG;
      lowLatency_ = value->boolVal != VARIANT_FALSE;
      return S_OK;
    }
    if (!Known(p)) return E_NOTIMPL;
    if (value->vt != VT_UI4) return E_INVALIDARG;
    const ULONG v = value->ulVal;
    if (p == CODECAPI_AVEncCommonRateControlMode) {
      if (v > kMaxRateControlMode) return E_INVALIDARG;
      rateControlMode_ = v;
    } else if (p == CODECAPI_AVEncCommonMeanBitRate) {
      meanBitRate_ = v;
    } else if (p == CODECAPI_AVEncMPVGOPSize) {
      gopSize_ = v;
    } else if (p == CODECAPI_AVEncMPVDefaultBPictureCount) {
      if (v != 0) return E_INVALIDARG;
    } else if (p == CODECAPI_AVEncCommonQualityVsSpeed) {
      if (v > kMaxQualityVsSpeed) return E_INVALIDARG;
      qualityVsSpeed_ = v;
    } else if (p == CODECAPI_AVEncVideoForceKeyFrame) {
      if (v != 0) forceKeyframe_ = true;
    }
    return S_OK;
  }
  STDMETHODIMP RegisterForEvent(const GUID*, LONG_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP UnregisterForEvent(const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAllDefaults() override { return E_NOTIMPL; }
  STDMETHODIMP SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAllDefaultsWithNotify(GUID**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAllSettings(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAllSettings(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) override { return E_NOTIMPL; }

 private:
  virtual ~TestH264Transform() {
    ReleaseSlot(pending_);
    ReleaseSlot(inputType_);
    ReleaseSlot(outputType_);
    ReleaseSlot(attributes_);
    --g_liveTransforms;
  }

  static bool Known(const GUID& p) {
    return p == CODECAPI_AVEncCommonRateControlMode || p == CODECAPI_AVEncCommonMeanBitRate ||
           p == CODECAPI_AVEncMPVGOPSize || p == CODECAPI_AVEncMPVDefaultBPictureCount ||
           p == CODECAPI_AVLowLatencyMode || p == CODECAPI_AVEncCommonQualityVsSpeed ||
           p == CODECAPI_AVEncVideoForceKeyFrame;
  }
  static HRESULT Number(VARIANT* value, ULONG v) {
    VariantInit(value);
    value->vt = VT_UI4;
    value->ulVal = v;
    return S_OK;
  }
  static HRESULT Bool(VARIANT* value, bool v) {
    VariantInit(value);
    value->vt = VT_BOOL;
    value->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT CurrentType(DWORD stream, IMFMediaType* type, IMFMediaType** out) {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (out == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (type == nullptr) return MF_E_TRANSFORM_TYPE_NOT_SET;
    *out = type;
    type->AddRef();
    return S_OK;
  }
  bool TypesSet() const { return inputType_ != nullptr && outputType_ != nullptr; }

  // Callers of a synchronous transform use it from one thread at a time, but COM lets any
  // thread of the apartment in; the lock keeps a stray call from tearing the state.
  std::mutex lock_;
  IMFAttributes* attributes_ = nullptr;
  IMFMediaType* inputType_ = nullptr;
  IMFMediaType* outputType_ = nullptr;
  IMFSample* pending_ = nullptr;
  pcm_h264::PcmH264Writer writer_;
  bool keyframeDue_ = true;
  bool forceKeyframe_ = false;
  ULONG picturesSinceIdr_ = 0;
  ULONG gopSize_ = kDefaultGopSize;
  ULONG rateControlMode_ = eAVEncCommonRateControlMode_CBR;
  ULONG meanBitRate_ = kDefaultMeanBitRate;
  ULONG qualityVsSpeed_ = kDefaultQualityVsSpeed;
  bool lowLatency_ = false;
};

}  // namespace

HRESULT CreateTestH264Transform(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  TestH264Transform* transform = new (std::nothrow) TestH264Transform();
  if (transform == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = transform->QueryInterface(iid, out);
  static_cast<IMFTransform*>(transform)->Release();
  return hr;
}

LONG LiveTestH264Transforms() { return g_liveTransforms.load(); }
