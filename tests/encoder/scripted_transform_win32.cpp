#include "tests/encoder/scripted_transform_win32.h"

#include "tests/com_object_win32.h"

#include <codecapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <strmif.h>

#include <cstring>
#include <deque>
#include <new>
#include <utility>

namespace {

std::vector<uint8_t> WithStartCode(const std::vector<uint8_t>& unit) {
  std::vector<uint8_t> out = {0, 0, 0, 1};
  out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

class ScriptedTransform : public ComObject<IMFTransform, ICodecAPI, IMFMediaEventGenerator> {
 public:
  ScriptedTransform() {
    TransformScript& script = CurrentScript();
    std::lock_guard<std::mutex> guard(script.lock);
    async_ = script.async;
    MFCreateAttributes(&attributes_, 4);
    if (async_) attributes_->SetUINT32(MF_TRANSFORM_ASYNC, 1);
    if (script.attributes != nullptr) script.attributes->Release();
    script.attributes = attributes_;
    script.attributes->AddRef();
    if (async_) MFCreateEventQueue(&queue_);
  }

  // IUnknown: the codec settings only where the script offers them, events only when asynchronous.
  void* Offer(REFIID iid) override {
    if (iid == IID_IMFTransform) return static_cast<IMFTransform*>(this);
    if (iid == IID_ICodecAPI && OffersCodecApi()) return static_cast<ICodecAPI*>(this);
    if (iid == IID_IMFMediaEventGenerator && async_) return static_cast<IMFMediaEventGenerator*>(this);
    return nullptr;
  }

  // IMFTransform
  STDMETHODIMP GetStreamLimits(DWORD* a, DWORD* b, DWORD* c, DWORD* d) override {
    *a = *b = *c = *d = 1;
    return S_OK;
  }
  STDMETHODIMP GetStreamCount(DWORD* inputs, DWORD* outputs) override {
    *inputs = *outputs = 1;
    return S_OK;
  }
  STDMETHODIMP GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO* info) override {
    TransformScript& script = CurrentScript();
    std::lock_guard<std::mutex> guard(script.lock);
    info->dwFlags = 0;
    info->cbSize = script.outputInfoSize;
    info->cbAlignment = 0;
    return S_OK;
  }
  STDMETHODIMP GetAttributes(IMFAttributes** out) override {
    *out = attributes_;
    attributes_->AddRef();
    return S_OK;
  }
  STDMETHODIMP GetInputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
  STDMETHODIMP GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
  STDMETHODIMP DeleteInputStream(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetInputAvailableType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
  STDMETHODIMP GetOutputAvailableType(DWORD, DWORD index, IMFMediaType** out) override {
    if (index != 0 || outputType_ == nullptr) return MF_E_NO_MORE_TYPES;
    *out = outputType_;
    outputType_->AddRef();
    return S_OK;
  }
  STDMETHODIMP SetInputType(DWORD, IMFMediaType* type, DWORD) override {
    TransformScript& script = CurrentScript();
    std::lock_guard<std::mutex> guard(script.lock);
    if (script.refuseInputType) return MF_E_INVALIDMEDIATYPE;
    Keep(script.inputType, type);
    return S_OK;
  }
  STDMETHODIMP SetOutputType(DWORD, IMFMediaType* type, DWORD) override {
    TransformScript& script = CurrentScript();
    std::lock_guard<std::mutex> guard(script.lock);
    UINT32 profile = 0;
    type->GetUINT32(MF_MT_MPEG2_PROFILE, &profile);
    script.offeredProfiles.push_back(profile);
    ++script.outputTypeSets;
    if ((profile == 100 && script.refuseProfileHigh) || (profile == 77 && script.refuseProfileMain)) {
      return MF_E_INVALIDMEDIATYPE;
    }
    // A copy of our own: the caller may change its type afterwards.
    IMFMediaType* copy = nullptr;
    MFCreateMediaType(&copy);
    type->CopyAllItems(copy);
    if (!script.inBandParameterSets) {
      std::vector<uint8_t> header = WithStartCode(ScriptedSps());
      Append(header, WithStartCode(ScriptedPps()));
      copy->SetBlob(MF_MT_MPEG_SEQUENCE_HEADER, header.data(), static_cast<UINT32>(header.size()));
    }
    if (outputType_ != nullptr) outputType_->Release();
    outputType_ = copy;
    Keep(script.outputType, copy);
    return S_OK;
  }
  STDMETHODIMP GetInputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
  STDMETHODIMP GetOutputCurrentType(DWORD, IMFMediaType** out) override {
    if (outputType_ == nullptr) return MF_E_TRANSFORM_TYPE_NOT_SET;
    *out = outputType_;
    outputType_->AddRef();
    return S_OK;
  }
  STDMETHODIMP GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetOutputStatus(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  STDMETHODIMP ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }
  STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) override {
    {
      TransformScript& script = CurrentScript();
      std::lock_guard<std::mutex> guard(script.lock);
      script.messages.push_back(message);
    }
    // Like the system's asynchronous encoders, ask for the first input when streaming starts.
    if (message == MFT_MESSAGE_NOTIFY_START_OF_STREAM && async_) Queue(METransformNeedInput);
    return S_OK;
  }
  STDMETHODIMP ProcessInput(DWORD, IMFSample* sample, DWORD) override {
    if (!pending_.empty() && !async_) return MF_E_NOTACCEPTING;
    LONGLONG time = 0;
    sample->GetSampleTime(&time);
    IMFMediaBuffer* buffer = nullptr;
    uint8_t first = 0;
    if (SUCCEEDED(sample->GetBufferByIndex(0, &buffer))) {
      BYTE* data = nullptr;
      if (SUCCEEDED(buffer->Lock(&data, nullptr, nullptr))) {
        first = data[0];
        buffer->Unlock();
      }
      buffer->Release();
    }
    std::vector<uint8_t> out;
    {
      TransformScript& script = CurrentScript();
      std::lock_guard<std::mutex> guard(script.lock);
      script.inputTimes.push_back(time);
      script.inputFirstBytes.push_back(first);
      if (forceKeyframe_) {
        if (script.inBandParameterSets) {
          Append(out, WithStartCode(ScriptedSps()));
          Append(out, WithStartCode(ScriptedPps()));
        }
        Append(out, WithStartCode({0x65, first}));
      } else {
        Append(out, WithStartCode({0x41, first}));
      }
    }
    forceKeyframe_ = false;
    pending_.push_back({std::move(out), time});
    if (async_) {
      Queue(METransformHaveOutput);
      Queue(METransformNeedInput);
    }
    return S_OK;
  }
  STDMETHODIMP ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override {
    *status = 0;
    {
      TransformScript& script = CurrentScript();
      std::lock_guard<std::mutex> guard(script.lock);
      if (script.streamChangeFirst) {
        script.streamChangeFirst = false;
        return MF_E_TRANSFORM_STREAM_CHANGE;
      }
    }
    if (pending_.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    if (count != 1 || buffers[0].pSample == nullptr) return E_INVALIDARG;
    IMFMediaBuffer* buffer = nullptr;
    if (FAILED(buffers[0].pSample->GetBufferByIndex(0, &buffer))) return E_FAIL;
    DWORD capacity = 0;
    BYTE* data = nullptr;
    HRESULT hr = buffer->Lock(&data, &capacity, nullptr);
    const std::vector<uint8_t>& bytes = pending_.front().first;
    if (SUCCEEDED(hr)) {
      if (capacity >= bytes.size()) std::memcpy(data, bytes.data(), bytes.size());
      buffer->Unlock();
      buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
    }
    buffer->Release();
    {
      TransformScript& script = CurrentScript();
      std::lock_guard<std::mutex> guard(script.lock);
      script.outputBufferSizes.push_back(capacity);
    }
    if (FAILED(hr) || capacity < bytes.size()) return E_FAIL;
    bool stamp = true;
    {
      TransformScript& script = CurrentScript();
      std::lock_guard<std::mutex> guard(script.lock);
      stamp = script.outputsGiven++ != script.unstampedOutput;
    }
    if (stamp) buffers[0].pSample->SetSampleTime(pending_.front().second);
    pending_.pop_front();
    return S_OK;
  }

  // ICodecAPI
  STDMETHODIMP IsSupported(const GUID*) override { return S_OK; }
  STDMETHODIMP IsModifiable(const GUID*) override { return S_OK; }
  STDMETHODIMP GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP SetValue(const GUID* property, VARIANT* value) override {
    TransformScript& script = CurrentScript();
    std::lock_guard<std::mutex> guard(script.lock);
    if (*property == CODECAPI_AVEncVideoForceKeyFrame) {
      ++script.forcedKeyframes;
      forceKeyframe_ = true;
      return S_OK;
    }
    const ULONG number = value->vt == VT_BOOL ? static_cast<ULONG>(value->boolVal) : value->ulVal;
    script.codecValues.push_back({*property, value->vt, number});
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

  // IMFMediaEventGenerator
  STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** event) override { return queue_->GetEvent(flags, event); }
  STDMETHODIMP BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override {
    return queue_->BeginGetEvent(callback, state);
  }
  STDMETHODIMP EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override {
    return queue_->EndGetEvent(result, event);
  }
  STDMETHODIMP QueueEvent(MediaEventType type, REFGUID extended, HRESULT status, const PROPVARIANT* value) override {
    return queue_->QueueEventParamVar(type, extended, status, value);
  }

 private:
  virtual ~ScriptedTransform() {
    if (queue_ != nullptr) {
      queue_->Shutdown();
      queue_->Release();
    }
    if (outputType_ != nullptr) outputType_->Release();
    attributes_->Release();
  }

  bool OffersCodecApi() {
    TransformScript& script = CurrentScript();
    std::lock_guard<std::mutex> guard(script.lock);
    return script.offerCodecApi;
  }
  void Queue(MediaEventType type) {
    if (queue_ != nullptr) queue_->QueueEventParamVar(type, GUID_NULL, S_OK, nullptr);
  }
  static void Keep(IMFMediaType*& slot, IMFMediaType* type) {
    type->AddRef();
    if (slot != nullptr) slot->Release();
    slot = type;
  }

  bool async_ = false;
  bool forceKeyframe_ = false;
  IMFAttributes* attributes_ = nullptr;
  IMFMediaEventQueue* queue_ = nullptr;
  IMFMediaType* outputType_ = nullptr;
  std::deque<std::pair<std::vector<uint8_t>, LONGLONG>> pending_;
};

class ScriptedFactory : public StaticClassFactory {
 public:
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ScriptedTransform* transform = new (std::nothrow) ScriptedTransform();
    if (transform == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = transform->QueryInterface(iid, out);
    static_cast<IMFTransform*>(transform)->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

ScriptedFactory g_factory;

template <typename T>
void ReleaseSlot(T*& slot) {
  if (slot != nullptr) slot->Release();
  slot = nullptr;
}

}  // namespace

void TransformScript::Reset() {
  std::lock_guard<std::mutex> guard(lock);
  ReleaseSlot(outputType);
  ReleaseSlot(inputType);
  ReleaseSlot(attributes);
  async = false;
  offerCodecApi = true;
  refuseProfileHigh = refuseProfileMain = refuseInputType = false;
  inBandParameterSets = true;
  streamChangeFirst = false;
  outputInfoSize = 0;
  unstampedOutput = -1;
  offeredProfiles.clear();
  codecValues.clear();
  messages.clear();
  inputTimes.clear();
  inputFirstBytes.clear();
  outputsGiven = 0;
  outputBufferSizes.clear();
  forcedKeyframes = 0;
  outputTypeSets = 0;
}

TransformScript& CurrentScript() {
  static TransformScript script;
  return script;
}

bool RegisterScriptedTransform(const wchar_t* name) {
  MFT_REGISTER_TYPE_INFO input = {MFMediaType_Video, MFVideoFormat_NV12};
  MFT_REGISTER_TYPE_INFO output = {MFMediaType_Video, MFVideoFormat_H264};
  return SUCCEEDED(MFTRegisterLocal(&g_factory, MFT_CATEGORY_VIDEO_ENCODER, name, 0, 1, &input, 1, &output));
}

void UnregisterScriptedTransforms() { MFTUnregisterLocal(&g_factory); }

std::vector<uint8_t> ScriptedSps() { return {0x67, 0x64, 0x00, 0x28}; }
std::vector<uint8_t> ScriptedPps() { return {0x68, 0xee, 0x3c, 0x80}; }
