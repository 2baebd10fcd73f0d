#include "tests/encoder/scripted_transform_win32.h"

#include "tests/com_object_win32.h"
#include "tests/encoder/scripted_codec_api_win32.h"

#include <codecapi.h>
#include <mferror.h>
#include <mfidl.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <utility>

// The rules of asynchronous transforms that the double keeps are Media Foundation's own
// ("Asynchronous MFTs", https://learn.microsoft.com/windows/win32/medfound/asynchronous-mfts):
// - input requests (METransformNeedInput) only after MFT_MESSAGE_NOTIFY_START_OF_STREAM and
//   none after MFT_MESSAGE_NOTIFY_END_OF_STREAM; "Any call to ProcessInput that does not
//   correspond to an METransformNeedInput event must return MF_E_NOTACCEPTING";
// - "For each METransformHaveOutput event, the client calls ProcessOutput"; "If the client calls
//   ProcessOutput at any other time, the method returns E_UNEXPECTED";
// - on MFT_MESSAGE_COMMAND_DRAIN the transform announces what it holds, then sends
//   METransformDrainComplete, and asks for no input meanwhile;
// - it implements IMFShutdown: "The MFT must shut down its event queue ... The client must not
//   use the MFT after calling Shutdown" (MF_E_SHUTDOWN from then on);
// - its events are fetched one request at a time: GetEvent "returns MF_E_MULTIPLE_SUBSCRIBERS if
//   you previously called IMFMediaEventGenerator::BeginGetEvent and have not yet called
//   IMFMediaEventGenerator::EndGetEvent" (IMFMediaEventGenerator::GetEvent).
// What real drivers do beyond that, and the script can ask for:
// - MEError: "Signals a serious error. Any Media Foundation component can send this event at
//   any time. Call IMFMediaEvent::GetStatus to get the error code"
//   (https://learn.microsoft.com/windows/win32/medfound/meerror); a GPU reset gives one;
// - a transform that stops asking for input (a driver that hangs) says nothing more;
// - the first input request may come late (a cold driver load), after the client's wait, and
//   then on its own, whether or not the client is looking for events at that moment;
// - Intel's hardware encoders answer their first ProcessOutput calls with
//   MF_E_TRANSFORM_STREAM_CHANGE and offer a type of their own, and the output buffers may
//   change with it (reported for Intel Iris Xe / UHD encoders, TheOrcDev/videorc pull request
//   304); on the change "the MFT clears the media type for the stream ... Further calls to
//   IMFTransform::ProcessInput or ProcessOutput will fail until the client sets a new media
//   type" (MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE, _MFT_OUTPUT_DATA_BUFFER_FLAGS).
// A failing transform registered by class fails its inputs with
// MF_E_HW_MFT_FAILED_START_STREAMING, as a hardware encoder whose sessions another program
// holds does.
// A new mean bit rate (CODECAPI_AVEncCommonMeanBitRate) before streaming is always taken. Once
// it streams, the transform does one of three things, as the script says: takes it from the
// next input on ("In Windows 8, you can set the average bit rate during encoding", H.264 Video
// Encoder, Codec Properties); refuses it, as encoders do on which that path "doesn't work"
// (webrtc-uwp/webrtc-uwp-sdk#206: those are reconfigured by rebuilding the pipeline); or takes
// it and applies it only from its next keyframe, as encoders whose rate control restarts with
// a new sequence do (Intel-Media-SDK/MediaSDK#1862: a new bit rate begins with an IDR frame).

namespace {

constexpr UINT32 kDriverOwnProfile = 66;  // baseline, what the offered type names after a change
constexpr UINT32 kDriverOwnBitRate = 1000000;

std::vector<uint8_t> WithStartCode(const std::vector<uint8_t>& unit) {
  std::vector<uint8_t> out = {0, 0, 0, 1};
  out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

class ScriptedTransform : public ComObject<IMFTransform, ScriptedCodecApi, IMFMediaEventGenerator, IMFShutdown> {
 public:
  explicit ScriptedTransform(TransformOrigin origin) : origin_(origin) {
    TransformScript& script = CurrentScript();
    std::lock_guard<std::mutex> guard(script.lock);
    ++script.created;
    async_ = script.async;
    MFCreateAttributes(&attributes_, 4);
    if (async_) attributes_->SetUINT32(MF_TRANSFORM_ASYNC, 1);
    if (script.attributes != nullptr) script.attributes->Release();
    script.attributes = attributes_;
    script.attributes->AddRef();
    if (async_) MFCreateEventQueue(&queue_);
  }

  // IUnknown: the codec settings only where the script offers them; events and shutdown only
  // when asynchronous ("synchronous MFTs should not implement this interface").
  void* Offer(REFIID iid) override {
    if (iid == IID_IMFTransform) return static_cast<IMFTransform*>(this);
    if (iid == IID_ICodecAPI && OffersCodecApi()) return static_cast<ICodecAPI*>(this);
    if (iid == IID_IMFMediaEventGenerator && async_) return static_cast<IMFMediaEventGenerator*>(this);
    if (iid == IID_IMFShutdown && async_) return static_cast<IMFShutdown*>(this);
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
    info->dwFlags = 0;
    info->cbSize = OutputSizeNeeded();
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
    IMFMediaType* offer = outputType_ != nullptr ? outputType_ : changeOffer_;
    if (index != 0 || offer == nullptr) return MF_E_NO_MORE_TYPES;
    // A copy, as the system's transforms give: the caller may change it.
    if (FAILED(MFCreateMediaType(out))) return E_OUTOFMEMORY;
    return offer->CopyAllItems(*out);
  }
  STDMETHODIMP SetInputType(DWORD, IMFMediaType* type, DWORD) override {
    TransformScript& script = CurrentScript();
    std::lock_guard<std::mutex> guard(script.lock);
    if (script.refuseInputType) return MF_E_INVALIDMEDIATYPE;
    Keep(script.inputType, type);
    return S_OK;
  }
  STDMETHODIMP SetOutputType(DWORD, IMFMediaType* type, DWORD) override;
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
  STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) override;
  STDMETHODIMP ProcessInput(DWORD, IMFSample* sample, DWORD) override;
  STDMETHODIMP ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override;

  // IMFMediaEventGenerator
  STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** event) override {
    CountEventRequest();
    if (requestPending_) return MF_E_MULTIPLE_SUBSCRIBERS;
    return queue_->GetEvent(flags, event);
  }
  STDMETHODIMP BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override {
    CountEventRequest();
    const HRESULT hr = queue_->BeginGetEvent(callback, state);
    if (SUCCEEDED(hr)) requestPending_ = true;
    return hr;
  }
  STDMETHODIMP EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override {
    requestPending_ = false;
    return queue_->EndGetEvent(result, event);
  }
  STDMETHODIMP QueueEvent(MediaEventType type, REFGUID extended, HRESULT status, const PROPVARIANT* value) override {
    return queue_->QueueEventParamVar(type, extended, status, value);
  }

  // IMFShutdown
  STDMETHODIMP Shutdown() override {
    TransformScript& script = CurrentScript();
    std::lock_guard<std::mutex> guard(script.lock);
    ++script.shutdowns;
    script.heldAtShutdown.push_back(pending_.size());
    shutDown_ = true;
    queue_->Shutdown();
    return S_OK;
  }
  STDMETHODIMP GetShutdownStatus(MFSHUTDOWN_STATUS* status) override {
    if (!shutDown_) return MF_E_INVALIDREQUEST;
    *status = MFSHUTDOWN_COMPLETED;
    return S_OK;
  }

 protected:
  void ForceKeyframe() override { forceKeyframe_ = true; }
  HRESULT MeanBitRate(TransformScript& script, ULONG bitsPerSecond) override {
    if (!begun_ || script.rateChange == RateChange::kTakenAtOnce) {
      rate_ = bitsPerSecond;
    } else if (script.rateChange == RateChange::kRefused) {
      return MF_E_INVALIDREQUEST;
    } else {
      pendingRate_ = bitsPerSecond;
    }
    return S_OK;
  }

 private:
  virtual ~ScriptedTransform() {
    TransformScript& script = CurrentScript();
    {
      std::lock_guard<std::mutex> guard(script.lock);
      if (async_ && !shutDown_) ++script.releasedWithoutShutdown;
    }
    if (queue_ != nullptr) {
      queue_->Shutdown();
      queue_->Release();
    }
    if (outputType_ != nullptr) outputType_->Release();
    if (changeOffer_ != nullptr) changeOffer_->Release();
    attributes_->Release();
  }

  void CountEventRequest() {
    TransformScript& script = CurrentScript();
    std::lock_guard<std::mutex> guard(script.lock);
    ++script.eventRequests;
  }
  // The request held back comes from the test's thread: it touches only the queue (which any
  // thread may use) and the count of requests.
  void HoldFirstRequest(TransformScript& script) {
    queue_->AddRef();
    const std::shared_ptr<IMFMediaEventQueue> queue(queue_, [](IMFMediaEventQueue* q) { q->Release(); });
    const std::shared_ptr<std::atomic<int>> requests = requests_;
    script.heldRequest = [queue, requests] {
      ++*requests;
      queue->QueueEventParamVar(METransformNeedInput, GUID_NULL, S_OK, nullptr);
    };
  }
  bool OffersCodecApi() {
    TransformScript& script = CurrentScript();
    std::lock_guard<std::mutex> guard(script.lock);
    return script.offerCodecApi;
  }
  DWORD OutputSizeNeeded() {
    TransformScript& script = CurrentScript();
    std::lock_guard<std::mutex> guard(script.lock);
    return changed_ && script.changedOutputSize != 0 ? script.changedOutputSize : script.outputInfoSize;
  }
  std::vector<uint8_t> Encode(TransformScript& script, uint8_t first);
  void StreamChange();
  void Queue(MediaEventType type, HRESULT status = S_OK) {
    if (queue_ != nullptr) queue_->QueueEventParamVar(type, GUID_NULL, status, nullptr);
  }
  void AskForInput() {
    ++*requests_;
    Queue(METransformNeedInput);
  }
  void Announce(size_t count) {
    for (; count > 0 && announced_ < pending_.size(); --count) {
      ++announced_;
      Queue(METransformHaveOutput);
    }
  }
  static void Keep(IMFMediaType*& slot, IMFMediaType* type) {
    type->AddRef();
    if (slot != nullptr) slot->Release();
    slot = type;
  }

  TransformOrigin origin_;
  bool async_ = false;
  bool forceKeyframe_ = false;
  IMFAttributes* attributes_ = nullptr;
  IMFMediaEventQueue* queue_ = nullptr;
  IMFMediaType* outputType_ = nullptr;
  IMFMediaType* changeOffer_ = nullptr;  // what it offers once it has cleared its type
  bool changed_ = false;
  bool begun_ = false;  // streaming has begun: a new rate follows the script's RateChange
  ULONG rate_ = 0;
  ULONG pendingRate_ = 0;  // taken, for the next keyframe
  std::deque<std::pair<std::vector<uint8_t>, LONGLONG>> pending_;
  // Asynchronous state.
  bool streaming_ = false;
  bool silent_ = false;
  bool shutDown_ = false;
  std::shared_ptr<std::atomic<int>> requests_ = std::make_shared<std::atomic<int>>(0);
  size_t announced_ = 0;
  std::atomic<bool> requestPending_{false};
};

STDMETHODIMP ScriptedTransform::SetOutputType(DWORD, IMFMediaType* type, DWORD) {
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

STDMETHODIMP ScriptedTransform::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) {
  if (shutDown_) return MF_E_SHUTDOWN;
  bool late = false;
  bool drainCompletes = true;
  TransformScript& script = CurrentScript();
  {
    std::lock_guard<std::mutex> guard(script.lock);
    script.messages.push_back(message);
    late = script.holdFirstRequest;
    drainCompletes = script.drainCompletes;
    if (message == MFT_MESSAGE_NOTIFY_BEGIN_STREAMING) begun_ = true;
  }
  if (!async_) return S_OK;
  if (message == MFT_MESSAGE_NOTIFY_START_OF_STREAM) {
    streaming_ = true;
    if (late) {
      std::lock_guard<std::mutex> guard(script.lock);
      HoldFirstRequest(script);
    } else {
      AskForInput();
    }
  } else if (message == MFT_MESSAGE_NOTIFY_END_OF_STREAM) {
    streaming_ = false;
    *requests_ = 0;
    std::lock_guard<std::mutex> guard(script.lock);
    script.heldRequest = nullptr;  // none comes after the end of the stream
  } else if (message == MFT_MESSAGE_COMMAND_DRAIN) {
    Announce(pending_.size());
    if (drainCompletes) Queue(METransformDrainComplete);
  }
  return S_OK;
}

std::vector<uint8_t> ScriptedTransform::Encode(TransformScript& script, uint8_t first) {
  std::vector<uint8_t> out;
  if (forceKeyframe_ && pendingRate_ != 0) {
    rate_ = pendingRate_;
    pendingRate_ = 0;
  }
  script.inputRates.push_back(rate_);
  if (forceKeyframe_) {
    if (script.inBandParameterSets) {
      Append(out, WithStartCode(ScriptedSps()));
      Append(out, WithStartCode(ScriptedPps()));
    }
    Append(out, WithStartCode({0x65, first}));
  } else {
    Append(out, WithStartCode({0x41, first}));
  }
  forceKeyframe_ = false;
  return out;
}

STDMETHODIMP ScriptedTransform::ProcessInput(DWORD, IMFSample* sample, DWORD) {
  if (shutDown_) return MF_E_SHUTDOWN;
  TransformScript& script = CurrentScript();
  if (async_ && (!streaming_ || *requests_ <= 0)) {
    std::lock_guard<std::mutex> guard(script.lock);
    ++script.refusedInputs;
    return MF_E_NOTACCEPTING;
  }
  if (!async_ && !pending_.empty()) return MF_E_NOTACCEPTING;
  if (outputType_ == nullptr) return MF_E_TRANSFORM_TYPE_NOT_SET;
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
  int input = 0;
  int delay = 0;
  bool error = false;
  HRESULT errorStatus = S_OK;
  {
    std::lock_guard<std::mutex> guard(script.lock);
    if (origin_ == TransformOrigin::Class && script.classTransformFails) {
      ++script.failedInputs;
      return MF_E_HW_MFT_FAILED_START_STREAMING;
    }
    input = static_cast<int>(script.inputTimes.size());
    script.inputTimes.push_back(time);
    script.inputFirstBytes.push_back(first);
    script.inputOrigins.push_back(origin_);
    pending_.push_back({Encode(script, first), time});
    delay = script.outputDelay;
    error = input == script.errorAfterInput;
    errorStatus = script.errorStatus;
    if (input == script.silentAfterInput) silent_ = true;
  }
  if (!async_) return S_OK;
  --*requests_;
  if (pending_.size() > announced_ + static_cast<size_t>(delay)) Announce(1);
  if (error) {
    Queue(MEError, errorStatus);
    silent_ = true;  // broken: it asks for nothing more
  }
  if (!silent_) AskForInput();
  return S_OK;
}

// The change clears the type, offers one of the driver's own, and may need other buffers.
void ScriptedTransform::StreamChange() {
  changed_ = true;
  if (changeOffer_ == nullptr && SUCCEEDED(MFCreateMediaType(&changeOffer_))) {
    UINT64 size = 0;
    outputType_->GetUINT64(MF_MT_FRAME_SIZE, &size);
    changeOffer_->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    changeOffer_->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
    changeOffer_->SetUINT64(MF_MT_FRAME_SIZE, size);
    changeOffer_->SetUINT32(MF_MT_MPEG2_PROFILE, kDriverOwnProfile);
    changeOffer_->SetUINT32(MF_MT_AVG_BITRATE, kDriverOwnBitRate);
  }
  outputType_->Release();
  outputType_ = nullptr;
}

STDMETHODIMP ScriptedTransform::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) {
  *status = 0;
  TransformScript& script = CurrentScript();
  {
    std::lock_guard<std::mutex> guard(script.lock);
    ++script.outputRequests;
  }
  if (shutDown_) return MF_E_SHUTDOWN;
  if (async_ && announced_ == 0) return E_UNEXPECTED;
  if (outputType_ == nullptr) return MF_E_TRANSFORM_TYPE_NOT_SET;
  bool change = false;
  {
    std::lock_guard<std::mutex> guard(script.lock);
    change = script.streamChangeFirst;
    script.streamChangeFirst = false;
  }
  if (change) {
    StreamChange();
    if (count == 1) buffers[0].dwStatus = MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE;
    return MF_E_TRANSFORM_STREAM_CHANGE;
  }
  if (pending_.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;  // synchronous: nothing held
  if (count != 1 || buffers[0].pSample == nullptr) return E_INVALIDARG;
  const DWORD needed = OutputSizeNeeded();
  IMFMediaBuffer* buffer = nullptr;
  if (FAILED(buffers[0].pSample->GetBufferByIndex(0, &buffer))) return E_FAIL;
  DWORD capacity = 0;
  BYTE* data = nullptr;
  const HRESULT hr = buffer->Lock(&data, &capacity, nullptr);
  const std::vector<uint8_t>& bytes = pending_.front().first;
  const bool fits = capacity >= bytes.size() && capacity >= needed;
  if (SUCCEEDED(hr)) {
    if (fits) std::memcpy(data, bytes.data(), bytes.size());
    buffer->Unlock();
    buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
  }
  buffer->Release();
  bool stamp = true;
  {
    std::lock_guard<std::mutex> guard(script.lock);
    script.outputBufferSizes.push_back(capacity);
    if (SUCCEEDED(hr) && fits) stamp = script.outputsGiven++ != script.unstampedOutput;
  }
  if (FAILED(hr)) return E_FAIL;
  if (!fits) return MF_E_BUFFERTOOSMALL;
  if (stamp) buffers[0].pSample->SetSampleTime(pending_.front().second);
  pending_.pop_front();
  if (async_) --announced_;
  return S_OK;
}

}  // namespace

HRESULT CreateScriptedTransform(TransformOrigin origin, REFIID iid, void** out) {
  *out = nullptr;
  ScriptedTransform* transform = new (std::nothrow) ScriptedTransform(origin);
  if (transform == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = transform->QueryInterface(iid, out);
  static_cast<IMFTransform*>(transform)->Release();
  return hr;
}

std::vector<uint8_t> ScriptedSps() { return {0x67, 0x64, 0x00, 0x28}; }
std::vector<uint8_t> ScriptedPps() { return {0x68, 0xee, 0x3c, 0x80}; }
