// The Windows encoders: Media Foundation H.264 transforms, driven for the encoder thread.
#include <windows.h>
#include <codecapi.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/log.h"
#include "encoder/mf_encoder_win32.h"
#include "encoder/mf_library_win32.h"
#include "encoder/mf_search_win32.h"

namespace {

InputResult InputNotBuilt(HRESULT hr) { return {InputResult::BufferFailed, static_cast<uint32_t>(hr)}; }

class MediaFoundationEncoder : public OpenedEncoder {
 public:
  MediaFoundationEncoder(ActiveEncoder active, int32_t width, int32_t height,
                         const MediaFoundationFactories& factories)
      : active_(std::move(active)), width_(width), height_(height), factories_(factories) {
    // A queue that refuses the request is looked at without waiting, as before.
    if (active_.async) MediaEventRelay::Start(active_.events.Get(), active_.relay);
  }
  ~MediaFoundationEncoder() override { CloseEncoder(active_); }

  WideString Name() const override { return active_.name; }
  WideString Identity() const override { return active_.identity; }
  bool IsAsync() const override { return active_.async; }
  // Hardware encoders are the asynchronous ones; the status text says so.
  bool IsHardware() const override { return active_.async; }

  bool WakeOnEvent(std::function<void()> wake) override {
    if (!active_.relay) return false;
    active_.relay->SetWake(std::move(wake));
    return true;
  }

  EncoderEvent NextEvent() override {
    ComRef<IMFMediaEvent> event;
    if (active_.relay) {
      event = active_.relay->Take();
    } else if (!active_.events || FAILED(active_.events->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Put()))) {
      return EncoderEvent::None;
    }
    if (!event) return EncoderEvent::None;
    MediaEventType type = MEUnknown;
    event->GetType(&type);
    // MEError: "a serious error ... any Media Foundation component can send this event at any
    // time", its code in the status; any other event with a failed status reports a failure too.
    HRESULT status = S_OK;
    if (FAILED(event->GetStatus(&status))) status = S_OK;
    if (type == MEError) return {EncoderEvent::Error, static_cast<uint32_t>(FAILED(status) ? status : E_FAIL)};
    if (FAILED(status)) return {EncoderEvent::Error, static_cast<uint32_t>(status)};
    if (type == METransformNeedInput) return EncoderEvent::NeedInput;
    if (type == METransformHaveOutput) return EncoderEvent::HaveOutput;
    return EncoderEvent::Other;
  }

  InputResult ProcessInput(const uint8_t* data, size_t size, int64_t sampleTime, int64_t duration) override {
    // Every step is checked: a sample missing its bytes or its times would still be taken by
    // the encoder and come out as a broken or misplaced picture.
    const DWORD length = static_cast<DWORD>(size);
    ComRef<IMFMediaBuffer> buffer;
    HRESULT hr = factories_.createMemoryBuffer(length, buffer.Put());
    if (FAILED(hr) || !buffer) return InputNotBuilt(FAILED(hr) ? hr : E_POINTER);
    BYTE* target = nullptr;
    hr = buffer->Lock(&target, nullptr, nullptr);
    if (FAILED(hr)) return InputNotBuilt(hr);
    std::memcpy(target, data, size);
    buffer->Unlock();
    if (FAILED(hr = buffer->SetCurrentLength(length))) return InputNotBuilt(hr);
    ComRef<IMFSample> sample;
    hr = factories_.createSample(sample.Put());
    if (FAILED(hr) || !sample) return InputNotBuilt(FAILED(hr) ? hr : E_POINTER);
    if (FAILED(hr = sample->AddBuffer(buffer.Get()))) return InputNotBuilt(hr);
    if (FAILED(hr = sample->SetSampleTime(sampleTime))) return InputNotBuilt(hr);
    if (FAILED(hr = sample->SetSampleDuration(duration))) return InputNotBuilt(hr);
    hr = active_.transform->ProcessInput(0, sample.Get(), 0);
    if (hr == MF_E_NOTACCEPTING) return {InputResult::NotAccepting, static_cast<uint32_t>(hr)};
    if (FAILED(hr)) return {InputResult::Failed, static_cast<uint32_t>(hr)};
    return {InputResult::Ok, 0};
  }

  OutputResult ProcessOutput(std::vector<uint8_t>& bytes) override {
    OutputResult result;
    ComRef<IMFSample> ours;
    if (!active_.providesSamples) {
      ComRef<IMFMediaBuffer> buffer;
      HRESULT made = factories_.createSample(ours.Put());
      if (SUCCEEDED(made) && ours) made = factories_.createMemoryBuffer(active_.outputBufferSize, buffer.Put());
      if (SUCCEEDED(made) && ours && buffer) made = ours->AddBuffer(buffer.Get());
      if (FAILED(made) || !ours || !buffer) {
        result.kind = OutputResult::BufferFailed;
        result.code = static_cast<uint32_t>(FAILED(made) ? made : E_POINTER);
        return result;
      }
    }
    MFT_OUTPUT_DATA_BUFFER output = {};
    output.dwStreamID = 0;
    output.pSample = ours.Get();
    DWORD status = 0;
    const HRESULT hr = active_.transform->ProcessOutput(0, 1, &output, &status);
    if (output.pEvents != nullptr) output.pEvents->Release();
    // A transform that provides samples hands us a reference of our own to release.
    ComRef<IMFSample> provided;
    if (active_.providesSamples && output.pSample != nullptr) {
      provided.Share(output.pSample);
      output.pSample->Release();
    }
    result.code = static_cast<uint32_t>(hr);
    if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) {
      result.kind = OutputResult::NeedMoreInput;
      return result;
    }
    if (hr == MF_E_TRANSFORM_STREAM_CHANGE) {
      result.kind = OutputResult::StreamChange;
      return result;
    }
    IMFSample* sample = active_.providesSamples ? provided.Get() : ours.Get();
    if (FAILED(hr) || sample == nullptr) {
      result.kind = OutputResult::Failed;
      return result;
    }

    // An output without its time cannot be placed on the phone's timeline; one whose bytes
    // cannot be read is gone. The encoder thread drops either and asks for a keyframe.
    result.kind = OutputResult::Lost;
    LONGLONG time = 0;
    HRESULT step = sample->GetSampleTime(&time);
    if (FAILED(step)) {
      result.code = static_cast<uint32_t>(step);
      return result;
    }
    ComRef<IMFMediaBuffer> joined;
    step = sample->ConvertToContiguousBuffer(joined.Put());
    if (FAILED(step) || !joined) {
      result.code = static_cast<uint32_t>(FAILED(step) ? step : E_POINTER);
      return result;
    }
    BYTE* data = nullptr;
    DWORD length = 0;
    step = joined->Lock(&data, nullptr, &length);
    if (FAILED(step)) {
      result.code = static_cast<uint32_t>(step);
      return result;
    }
    bytes.assign(data, data + length);
    joined->Unlock();
    result.kind = OutputResult::Ok;
    result.sampleTime = time;
    return result;
  }

  void RenewOutputType() override {
    // Intel's hardware encoders ask for a new output type before their first outputs, and what
    // they offer then is not the stream we configured: our settings go on the offered type (on
    // a type of our own if none is offered). The new type may come with other output buffers.
    ComRef<IMFMediaType> type;
    if (FAILED(active_.transform->GetOutputAvailableType(0, 0, type.Put())) || !type) {
      type.Reset();
      if (FAILED(MediaFoundation().createMediaType(type.Put())) || !type) return;
      type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
      type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
    }
    SetOutputStreamAttributes(type.Get(), width_, height_, active_.profile, active_.rate.bitsPerSecond);
    HRESULT hr = active_.transform->SetOutputType(0, type.Get(), 0);
    // The encoder's own offer as it stands still gives a stream the phone decodes.
    ComRef<IMFMediaType> offered;
    if (FAILED(hr) && SUCCEEDED(active_.transform->GetOutputAvailableType(0, 0, offered.Put())) && offered) {
      hr = active_.transform->SetOutputType(0, offered.Get(), 0);
    }
    if (FAILED(hr) && !renewalFailureLogged_) {
      Log("encoder: the encoder refused the H.264 output type (SetOutputType 0x%08lx)",
          static_cast<unsigned long>(hr));
      renewalFailureLogged_ = true;
    }
    ReadOutputStreamInfo(active_, width_, height_);
  }

  void ForceKeyframe() override {
    if (!active_.codecApi) return;
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_UI4;
    variant.ulVal = 1;
    active_.codecApi->SetValue(&CODECAPI_AVEncVideoForceKeyFrame, &variant);
  }

  // Taken from the next input on where the transform accepts it; one without codec settings
  // has only its media type, which may not change while it streams.
  RateResult SetRate(const EncoderRate& rate) override {
    if (!active_.codecApi) return {false, static_cast<uint32_t>(E_NOINTERFACE)};
    const HRESULT hr = SetCodecRate(active_.codecApi.Get(), rate);
    if (FAILED(hr)) return {false, static_cast<uint32_t>(hr)};
    active_.rate = rate;
    return {true, 0};
  }

  bool SequenceHeader(std::vector<uint8_t>& header) override {
    ComRef<IMFMediaType> type;
    if (FAILED(active_.transform->GetOutputCurrentType(0, type.Put())) || !type) return false;
    UINT32 size = 0;
    if (FAILED(type->GetBlobSize(MF_MT_MPEG_SEQUENCE_HEADER, &size)) || size == 0) return false;
    header.resize(size);
    if (FAILED(type->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, header.data(), size, &size))) return false;
    header.resize(size);
    return true;
  }

  void Close() override { CloseEncoder(active_); }

 private:
  ActiveEncoder active_;
  int32_t width_;
  int32_t height_;
  MediaFoundationFactories factories_;
  bool renewalFailureLogged_ = false;
};

class MediaFoundationPlatform : public EncoderPlatform {
 public:
  explicit MediaFoundationPlatform(const MediaFoundationFactories& factories)
      : api_(MediaFoundation()), factories_(factories) {
    if (!factories_.createSample) factories_.createSample = api_.createSample;
    if (!factories_.createMemoryBuffer) factories_.createMemoryBuffer = api_.createMemoryBuffer;
    if (!api_.Complete()) {
      Log("encoder: Media Foundation is missing (error %lu); the Media Feature Pack installs it",
          static_cast<unsigned long>(api_.missingError));
    }
  }

  WideString Unavailable() const override { return api_.Complete() ? WideString() : kNoMediaFoundationStatus; }

  void ThreadBegin() override {
    // Media Foundation objects live on this thread alone; the multithreaded apartment lets
    // asynchronous transforms call back from their own threads.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (api_.Complete()) api_.startup(MF_VERSION, MFSTARTUP_LITE);
  }
  void ThreadEnd() override {
    if (api_.Complete()) api_.shutdown();
    CoUninitialize();
  }

  std::unique_ptr<OpenedEncoder> FindEncoder(int32_t width, int32_t height, bool allowHardware,
                                             const std::vector<WideString>& skipped,
                                             const EncoderRate& rate) override {
    ActiveEncoder active;
    if (!api_.Complete() || !::FindEncoder(active, width, height, allowHardware, skipped, rate)) return nullptr;
    return std::make_unique<MediaFoundationEncoder>(std::move(active), width, height, factories_);
  }

 private:
  const MediaFoundationApi& api_;
  MediaFoundationFactories factories_;
};

}  // namespace

std::unique_ptr<EncoderPlatform> CreateMediaFoundationPlatform(const MediaFoundationFactories& factories) {
  return std::make_unique<MediaFoundationPlatform>(factories);
}

std::unique_ptr<EncoderPlatform> CreateEncoderPlatform() {
  return CreateMediaFoundationPlatform(MediaFoundationFactories{});
}
