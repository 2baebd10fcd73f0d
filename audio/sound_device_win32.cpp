// The Windows sound device: WASAPI loopback of the default render endpoint, with a silent
// render stream on the same endpoint that keeps the engine producing packets while nothing
// plays (loopback delivers nothing at all from an idle endpoint). Loopback first asks for
// 48 kHz stereo float and lets the engine convert; an endpoint that refuses is captured in
// its mix format and converted by the capture thread.
#include "audio/sound_device_win32.h"

#include <audioclient.h>
#include <ksmedia.h>
#include <mmreg.h>

#include <cstdio>
#include <string>

#include "base/com_ref_win32.h"

// The interface ids come from __uuidof: the cross toolchain's uuid library lacks the core
// audio ones, and this needs no GUID definitions of our own.

namespace {

// 100-ns units.
constexpr REFERENCE_TIME kKeepAliveBufferDuration = 1000000;  // 100 ms
constexpr REFERENCE_TIME kLoopbackBufferDuration = 2000000;   // 200 ms
constexpr DWORD kConvertingLoopbackFlags =
    AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;

WAVEFORMATEXTENSIBLE LoopbackRequest() {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = 2;
  f.Format.nSamplesPerSec = 48000;
  f.Format.nAvgBytesPerSec = 384000;
  f.Format.nBlockAlign = 8;
  f.Format.wBitsPerSample = 32;
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = 32;
  f.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  f.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return f;
}

// The mix format as the capture thread reads it; false for a layout it cannot read (8-bit
// samples, odd container sizes), which would make it read past each packet.
bool DeviceFormat(const WAVEFORMATEX& mix, CaptureFormat& format) {
  format.autoConvert = false;
  format.rate = mix.nSamplesPerSec;
  format.channels = mix.nChannels;
  format.bytesPerSample = mix.wBitsPerSample / 8u;
  bool isFloat = mix.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  if (mix.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix.cbSize >= 22) {
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(mix);
    isFloat = IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) != 0;
  }
  if (isFloat) {
    format.kind = SampleKind::Float;
  } else if (format.bytesPerSample == 2) {
    format.kind = SampleKind::Int16;
  } else if (format.bytesPerSample == 3) {
    format.kind = SampleKind::Int24;
  } else {
    format.kind = SampleKind::Int32;
  }
  const bool readable =
      isFloat ? format.bytesPerSample == 4 : format.bytesPerSample >= 2 && format.bytesPerSample <= 4;
  return readable && format.channels > 0 && format.rate > 0;
}

// The codes the capture meets, in words a user can act on. The core audio codes are not in
// the system's message table (FormatMessage knows none of them), so they are named here
// (learn.microsoft.com, "AUDCLNT_E_* error codes" and IAudioClient::Initialize).
struct NamedCode {
  uint32_t code;
  const char* name;
  const char* words;
};
constexpr NamedCode kNamedCodes[] = {
    {0x88890004u, "AUDCLNT_E_DEVICE_INVALIDATED", "the output device was removed or disabled"},
    {0x88890010u, "AUDCLNT_E_SERVICE_NOT_RUNNING", "the Windows Audio service is not running"},
    {0x88890008u, "AUDCLNT_E_UNSUPPORTED_FORMAT", "the output takes no format that can be captured"},
    {0x8889000au, "AUDCLNT_E_DEVICE_IN_USE", "another program holds the output in exclusive mode"},
    {0x88890003u, "AUDCLNT_E_WRONG_ENDPOINT_TYPE", "this output cannot be captured by loopback"},
    {0x88890026u, "AUDCLNT_E_RESOURCES_INVALIDATED", "the audio engine reset its streams"},
    {0x80070490u, "E_NOTFOUND", "there is no such output device"},
    {0x80070005u, "E_ACCESSDENIED", "access to the output was denied"},
    {0x8007000eu, "E_OUTOFMEMORY", "out of memory"},
    {0x80004005u, "E_FAIL", "the call failed without saying why"},
};

class WasapiSoundDevice : public SoundDevice {
 public:
  explicit WasapiSoundDevice(EnumeratorSource source) : source_(source) {}
  ~WasapiSoundDevice() override { EndPeriod(); }

  void ThreadBegin() override {
    comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    if (FAILED(source_(enumerator_.Put()))) enumerator_.Reset();
  }

  void ThreadEnd() override {
    EndPeriod();
    enumerator_.Reset();
    if (comStarted_) CoUninitialize();
    comStarted_ = false;
  }

  PeriodResult BeginPeriod(WideString& deviceId) override {
    PeriodResult result;
    result.kind = PeriodResult::NoDevice;
    if (!enumerator_) return result;
    HRESULT hr = enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, device_.Put());
    if (FAILED(hr) || !device_) {
      result.code = static_cast<uint32_t>(hr);
      return result;
    }
    ReadId(device_.Get(), deviceId);

    result.keepAliveFailed = !StartKeepAlive();

    result.kind = PeriodResult::Failed;
    hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, loopback_.PutVoid());
    if (FAILED(hr) || !loopback_) {
      result.code = static_cast<uint32_t>(FAILED(hr) ? hr : E_FAIL);
      return result;
    }
    WAVEFORMATEXTENSIBLE request = LoopbackRequest();
    hr = loopback_->Initialize(AUDCLNT_SHAREMODE_SHARED, kConvertingLoopbackFlags, kLoopbackBufferDuration, 0,
                               &request.Format, nullptr);
    if (SUCCEEDED(hr)) {
      result.format = CaptureFormat{true, 48000, 2, 4, SampleKind::Float};
    } else if (mixFormat_ != nullptr) {
      // A client that failed Initialize cannot be initialised again: a fresh one.
      loopback_.Reset();
      hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, loopback_.PutVoid());
      if (SUCCEEDED(hr) && !loopback_) hr = E_FAIL;
      if (SUCCEEDED(hr)) {
        hr = loopback_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, kLoopbackBufferDuration, 0,
                                   mixFormat_, nullptr);
      }
      if (SUCCEEDED(hr) && !DeviceFormat(*mixFormat_, result.format)) hr = AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    if (FAILED(hr)) {
      result.code = static_cast<uint32_t>(hr);
      if (hr == AUDCLNT_E_SERVICE_NOT_RUNNING) result.kind = PeriodResult::NoServer;
      return result;
    }
    hr = loopback_->GetService(__uuidof(IAudioCaptureClient), capture_.PutVoid());
    if (SUCCEEDED(hr) && !capture_) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = loopback_->Start();
    if (FAILED(hr)) {
      result.code = static_cast<uint32_t>(hr);
      return result;
    }
    result.kind = PeriodResult::Ok;
    return result;
  }

  void EndPeriod() override {
    if (loopback_) loopback_->Stop();
    if (keepAlive_) keepAlive_->Stop();
    if (mixFormat_ != nullptr) CoTaskMemFree(mixFormat_);
    mixFormat_ = nullptr;
    capture_.Reset();
    loopback_.Reset();
    render_.Reset();
    keepAlive_.Reset();
    device_.Reset();
    bufferFrames_ = 0;
  }

  void TopUpKeepAlive() override {
    if (!render_) return;
    UINT32 padding = 0;
    if (FAILED(keepAlive_->GetCurrentPadding(&padding)) || padding >= bufferFrames_) return;
    const UINT32 frames = bufferFrames_ - padding;
    BYTE* data = nullptr;
    if (SUCCEEDED(render_->GetBuffer(frames, &data))) render_->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT);
  }

  PacketResult NextPacket(CapturedPacket& packet) override {
    PacketResult result;
    UINT32 size = 0;
    HRESULT hr = capture_->GetNextPacketSize(&size);
    if (FAILED(hr)) {
      result.kind = PacketResult::Failed;
      result.code = static_cast<uint32_t>(hr);
      return result;
    }
    if (size == 0) return result;
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    UINT64 devicePosition = 0;
    UINT64 qpcPosition = 0;
    hr = capture_->GetBuffer(&data, &frames, &flags, &devicePosition, &qpcPosition);
    if (FAILED(hr)) {
      result.kind = PacketResult::Failed;
      result.code = static_cast<uint32_t>(hr);
      return result;
    }
    // AUDCLNT_S_BUFFER_EMPTY is a success without a buffer: nothing to release.
    if (hr == AUDCLNT_S_BUFFER_EMPTY) return result;
    packet = CapturedPacket{};
    packet.data = data;
    packet.frames = frames;
    packet.silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
    // The engine's position is performance-counter time in 100-ns units, whatever the
    // counter's own frequency: the process clock's seconds. A discontinuity is not acted on.
    if ((flags & AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR) == 0 && qpcPosition != 0) {
      packet.hasPosition = true;
      packet.position = static_cast<double>(qpcPosition) * 1e-7;
    }
    result.kind = PacketResult::Packet;
    return result;
  }

  void ReleasePacket(uint32_t frames) override { capture_->ReleaseBuffer(frames); }

  // The default is looked at once a second; no notification client is registered.
  bool DefaultChangeAnnounced() override { return false; }

  void ReadDefaultDeviceId(WideString& id) override {
    id.clear();
    if (!enumerator_) return;
    ComRef<IMMDevice> device;
    if (FAILED(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, device.Put())) || !device) return;
    ReadId(device.Get(), id);
  }

  const char* SystemConversionText() const override { return "48 kHz stereo float, converted by Windows"; }
  const char* NoServerText() const override { return "The Windows Audio service is not running"; }
  std::string CodeText(uint32_t code) const override {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
    for (const NamedCode& known : kNamedCodes) {
      if (known.code == code) return std::string(known.words) + " (" + known.name + ", " + hex + ")";
    }
    return std::string("error ") + hex;
  }

 private:
  static void ReadId(IMMDevice* device, WideString& id) {
    id.clear();
    LPWSTR text = nullptr;
    if (FAILED(device->GetId(&text)) || text == nullptr) return;
    for (const wchar_t* p = text; *p != L'\0'; ++p) id.push_back(static_cast<char16_t>(*p));
    CoTaskMemFree(text);
  }

  // The silent stream; false when it could not start (what was obtained is released, the mix
  // format kept for the loopback fallback).
  bool StartKeepAlive() {
    HRESULT hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, keepAlive_.PutVoid());
    if (SUCCEEDED(hr) && !keepAlive_) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = keepAlive_->GetMixFormat(&mixFormat_);
    if (SUCCEEDED(hr) && mixFormat_ == nullptr) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
      hr = keepAlive_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kKeepAliveBufferDuration, 0, mixFormat_, nullptr);
    }
    if (SUCCEEDED(hr)) hr = keepAlive_->GetBufferSize(&bufferFrames_);
    if (SUCCEEDED(hr)) hr = keepAlive_->GetService(__uuidof(IAudioRenderClient), render_.PutVoid());
    if (SUCCEEDED(hr) && !render_) hr = E_FAIL;
    if (FAILED(hr)) {
      render_.Reset();
      keepAlive_.Reset();
      bufferFrames_ = 0;
      return false;
    }
    BYTE* data = nullptr;
    if (SUCCEEDED(render_->GetBuffer(bufferFrames_, &data))) {
      render_->ReleaseBuffer(bufferFrames_, AUDCLNT_BUFFERFLAGS_SILENT);
    }
    keepAlive_->Start();
    return true;
  }

  EnumeratorSource source_;
  bool comStarted_ = false;
  ComRef<IMMDeviceEnumerator> enumerator_;
  ComRef<IMMDevice> device_;
  ComRef<IAudioClient> keepAlive_;
  ComRef<IAudioRenderClient> render_;
  UINT32 bufferFrames_ = 0;
  WAVEFORMATEX* mixFormat_ = nullptr;
  ComRef<IAudioClient> loopback_;
  ComRef<IAudioCaptureClient> capture_;
};

HRESULT CreateSystemEnumerator(IMMDeviceEnumerator** enumerator) {
  return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                          reinterpret_cast<void**>(enumerator));
}

}  // namespace

std::unique_ptr<SoundDevice> CreateWasapiSoundDevice(EnumeratorSource source) {
  return std::make_unique<WasapiSoundDevice>(source);
}

std::unique_ptr<SoundDevice> CreateSoundDevice() { return CreateWasapiSoundDevice(&CreateSystemEnumerator); }
