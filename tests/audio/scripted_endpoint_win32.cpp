#include "tests/audio/scripted_endpoint_win32.h"

#include "tests/com_object_win32.h"

#include <ksmedia.h>

#include <cstdio>
#include <cstring>

namespace {

void Record(const std::string& call) {
  EndpointScript& s = CurrentEndpointScript();
  std::lock_guard<std::mutex> guard(s.lock);
  s.calls.push_back(call);
}

std::string Hex(unsigned long v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lx", v);
  return text;
}

// A double of one interface, counted among the live objects.
template <typename Interface>
class Counted : public ComObject<Interface> {
 public:
  Counted() { ++CurrentEndpointScript().liveObjects; }
  ~Counted() override { --CurrentEndpointScript().liveObjects; }

 private:
  void* Offer(REFIID iid) override { return iid == __uuidof(Interface) ? static_cast<Interface*>(this) : nullptr; }
};

class ScriptedRender : public Counted<IAudioRenderClient> {
 public:
  STDMETHODIMP GetBuffer(UINT32 frames, BYTE** data) override {
    Record("render.GetBuffer(" + std::to_string(frames) + ")");
    buffer_.assign(static_cast<size_t>(frames) * 8, 0xAB);
    *data = buffer_.data();
    return S_OK;
  }
  STDMETHODIMP ReleaseBuffer(UINT32 frames, DWORD flags) override {
    Record("render.ReleaseBuffer(" + std::to_string(frames) +
           (flags == AUDCLNT_BUFFERFLAGS_SILENT ? ",silent)" : ")"));
    EndpointScript& s = CurrentEndpointScript();
    std::lock_guard<std::mutex> guard(s.lock);
    s.silentRenderFrames.push_back(flags == AUDCLNT_BUFFERFLAGS_SILENT ? frames : 0);
    return S_OK;
  }

 private:
  std::vector<BYTE> buffer_;
};

class ScriptedCapture : public Counted<IAudioCaptureClient> {
 public:
  STDMETHODIMP GetNextPacketSize(UINT32* frames) override {
    EndpointScript& s = CurrentEndpointScript();
    std::lock_guard<std::mutex> guard(s.lock);
    *frames = 0;
    if (!s.packets.empty()) {
      *frames = s.packets.front().frames;
      return S_OK;
    }
    return s.afterPackets;
  }
  STDMETHODIMP GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition,
                         UINT64* qpcPosition) override {
    EndpointScript& s = CurrentEndpointScript();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.packets.empty()) return AUDCLNT_E_OUT_OF_ORDER;
    lent_ = s.packets.front();
    s.packets.pop_front();
    *data = lent_.bytes.empty() ? nullptr : lent_.bytes.data();
    *frames = lent_.frames;
    *flags = lent_.flags;
    if (devicePosition != nullptr) *devicePosition = position_;
    if (qpcPosition != nullptr) *qpcPosition = lent_.qpcPosition;
    position_ += lent_.frames;
    s.calls.push_back("capture.GetBuffer");
    return S_OK;
  }
  STDMETHODIMP ReleaseBuffer(UINT32 frames) override {
    Record("capture.ReleaseBuffer(" + std::to_string(frames) + ")");
    std::memset(lent_.bytes.data(), 0x7f, lent_.bytes.size());  // read after release shows
    return S_OK;
  }

 private:
  ScriptedLoopbackPacket lent_;
  UINT64 position_ = 0;
};

class ScriptedClient : public Counted<IAudioClient> {
 public:
  explicit ScriptedClient(int number) : name_("client" + std::to_string(number)) {}

  STDMETHODIMP Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration, REFERENCE_TIME periodicity,
                          const WAVEFORMATEX* format, LPCGUID session) override {
    std::string call = name_ + ".Initialize(" + (mode == AUDCLNT_SHAREMODE_SHARED ? "shared," : "exclusive,") +
                       Hex(flags) + "," + std::to_string(duration) + "," + std::to_string(periodicity) + "," +
                       std::to_string(format->nSamplesPerSec) + "Hz," + std::to_string(format->nChannels) + "ch," +
                       std::to_string(format->wBitsPerSample) + "bit" + (session == nullptr ? ")" : ",session)");
    Record(call);
    EndpointScript& s = CurrentEndpointScript();
    std::lock_guard<std::mutex> guard(s.lock);
    loopback_ = (flags & AUDCLNT_STREAMFLAGS_LOOPBACK) != 0;
    if (loopback_ && (flags & AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM) != 0 && s.refuseConvertedLoopback) {
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    if (!loopback_ && s.refuseKeepAlive) return AUDCLNT_E_DEVICE_IN_USE;
    return S_OK;
  }
  STDMETHODIMP GetBufferSize(UINT32* frames) override {
    Record(name_ + ".GetBufferSize");
    std::lock_guard<std::mutex> guard(CurrentEndpointScript().lock);
    *frames = CurrentEndpointScript().renderBufferFrames;
    return S_OK;
  }
  STDMETHODIMP GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentPadding(UINT32* frames) override {
    std::lock_guard<std::mutex> guard(CurrentEndpointScript().lock);
    *frames = CurrentEndpointScript().renderPadding;
    return S_OK;
  }
  STDMETHODIMP IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetMixFormat(WAVEFORMATEX** format) override {
    Record(name_ + ".GetMixFormat");
    auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
    std::lock_guard<std::mutex> guard(CurrentEndpointScript().lock);
    *copy = CurrentEndpointScript().mixFormat;
    *format = &copy->Format;
    return S_OK;
  }
  STDMETHODIMP GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  STDMETHODIMP Start() override {
    Record(name_ + ".Start");
    return S_OK;
  }
  STDMETHODIMP Stop() override {
    Record(name_ + ".Stop");
    return S_OK;
  }
  STDMETHODIMP Reset() override { return E_NOTIMPL; }
  STDMETHODIMP SetEventHandle(HANDLE) override { return E_NOTIMPL; }
  STDMETHODIMP GetService(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == __uuidof(IAudioRenderClient)) {
      Record(name_ + ".GetService(render)");
      *out = static_cast<IAudioRenderClient*>(new ScriptedRender());
      return S_OK;
    }
    if (iid == __uuidof(IAudioCaptureClient)) {
      Record(name_ + ".GetService(capture)");
      HRESULT hr;
      {
        std::lock_guard<std::mutex> guard(CurrentEndpointScript().lock);
        hr = CurrentEndpointScript().captureServiceResult;
      }
      if (FAILED(hr)) return hr;
      *out = static_cast<IAudioCaptureClient*>(new ScriptedCapture());
      return S_OK;
    }
    return E_NOINTERFACE;
  }

 private:
  std::string name_;
  bool loopback_ = false;
};

class ScriptedDevice : public Counted<IMMDevice> {
 public:
  STDMETHODIMP Activate(REFIID iid, DWORD context, PROPVARIANT*, void** out) override {
    Record(std::string("Activate(") + (context == CLSCTX_ALL ? "all" : "other") + ")");
    *out = nullptr;
    if (iid != __uuidof(IAudioClient)) return E_NOINTERFACE;
    *out = static_cast<IAudioClient*>(new ScriptedClient(++clients_));
    return S_OK;
  }
  STDMETHODIMP OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
  STDMETHODIMP GetId(LPWSTR* id) override {
    Record("GetId");
    std::lock_guard<std::mutex> guard(CurrentEndpointScript().lock);
    const std::wstring& text = CurrentEndpointScript().deviceId;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    *id = copy;
    return S_OK;
  }
  STDMETHODIMP GetState(DWORD* state) override {
    *state = DEVICE_STATE_ACTIVE;
    return S_OK;
  }

 private:
  int clients_ = 0;
};

class ScriptedEnumerator : public Counted<IMMDeviceEnumerator> {
 public:
  STDMETHODIMP EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) override {
    Record(std::string("GetDefaultAudioEndpoint(") + (flow == eRender ? "render" : "other") + "," +
           (role == eConsole ? "console" : "other") + ")");
    *device = nullptr;
    {
      std::lock_guard<std::mutex> guard(CurrentEndpointScript().lock);
      if (!CurrentEndpointScript().haveDefault) return E_NOTFOUND;
    }
    *device = new ScriptedDevice();
    return S_OK;
  }
  STDMETHODIMP GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
  STDMETHODIMP RegisterEndpointNotificationCallback(IMMNotificationClient*) override { return E_NOTIMPL; }
  STDMETHODIMP UnregisterEndpointNotificationCallback(IMMNotificationClient*) override { return E_NOTIMPL; }
};

}  // namespace

WAVEFORMATEXTENSIBLE MixFormat(DWORD rate, WORD channels, WORD bits, bool isFloat) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = channels;
  f.Format.nSamplesPerSec = rate;
  f.Format.wBitsPerSample = bits;
  f.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.Format.nAvgBytesPerSec = rate * f.Format.nBlockAlign;
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = bits;
  f.dwChannelMask = channels == 1 ? SPEAKER_FRONT_CENTER : SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  f.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  return f;
}

void EndpointScript::Reset() {
  std::lock_guard<std::mutex> guard(lock);
  haveDefault = true;
  deviceId = L"{0.0.0.00000000}.{speakers}";
  refuseConvertedLoopback = false;
  refuseKeepAlive = false;
  captureServiceResult = S_OK;
  mixFormat = MixFormat(48000, 2, 32, true);
  renderBufferFrames = 4800;
  renderPadding = 4000;
  packets.clear();
  afterPackets = S_OK;
  calls.clear();
  silentRenderFrames.clear();
}

std::vector<std::string> EndpointScript::Calls() {
  std::lock_guard<std::mutex> guard(lock);
  return calls;
}

EndpointScript& CurrentEndpointScript() {
  static EndpointScript script;
  return script;
}

HRESULT CreateScriptedEnumerator(IMMDeviceEnumerator** enumerator) {
  Record("CreateEnumerator");
  *enumerator = new ScriptedEnumerator();
  return S_OK;
}
