// Scripted DXGI objects for the Windows screen device: the display's adapter and output, the
// duplication and the desktop images it hands out, and a fresh factory's adapter list. Each
// double does what the system is documented to do where the tests need it (rotated and HDR
// desktop images, removed devices).
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_5.h>

#include <cstring>
#include <string>
#include <utility>

#include "tests/video/win32/scripted_d3d11_win32.h"
#include "tests/video/win32/scripted_screen_script_win32.h"
#include "tests/video/win32/unimplemented_dxgi_win32.h"

namespace scripted_dxgi {

// An adapter, told from the others by its LUID, as two references to one adapter from two
// factories are.
class ScriptedAdapter : public Counted<UnimplementedDXGIAdapter1> {
 public:
  explicit ScriptedAdapter(std::string name = "adapter", DWORD luid = kDiscreteLuid)
      : Counted(std::move(name)), luid_(luid) {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(IDXGIAdapter) || iid == __uuidof(IDXGIAdapter1)) return static_cast<IDXGIAdapter1*>(this);
    return nullptr;
  }
  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) override {
    *desc = {};
    desc->AdapterLuid.LowPart = luid_;
    return S_OK;
  }
  static constexpr DWORD kDiscreteLuid = 0xD15C;
  static constexpr DWORD kIntegratedLuid = 0x16C;

 private:
  DWORD luid_;
};

// A desktop image: the panel's unrotated size, in the format the duplication hands over.
inline D3D11_TEXTURE2D_DESC FrameDesc(DXGI_FORMAT format) {
  const Script& s = S();
  const bool sideways = s.rotation == DXGI_MODE_ROTATION_ROTATE90 || s.rotation == DXGI_MODE_ROTATION_ROTATE270;
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = s.frameWidth != 0 ? s.frameWidth : (sideways ? s.modeHeight : s.modeWidth);
  desc.Height = s.frameHeight != 0 ? s.frameHeight : (sideways ? s.modeWidth : s.modeHeight);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  return desc;
}

// What AcquireNextFrame hands out: a DXGI resource behind which the frame's texture sits.
class ScriptedResource : public Counted<UnimplementedDXGIResource> {
 public:
  ScriptedResource(bool isTexture, DXGI_FORMAT format) : Counted("resource") {
    if (isTexture) texture_ = new ScriptedTexture("frame texture", FrameDesc(format));
    S().frameTexture = texture_;
  }
  ~ScriptedResource() override {
    if (texture_ != nullptr) texture_->Release();
  }
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(IDXGIResource)) return static_cast<IDXGIResource*>(this);
    if (iid == __uuidof(ID3D11Texture2D)) {
      Record("QueryInterface ID3D11Texture2D");
      return texture_ != nullptr ? static_cast<ID3D11Texture2D*>(texture_) : nullptr;
    }
    return nullptr;
  }

 private:
  ScriptedTexture* texture_ = nullptr;
};

class ScriptedDuplication : public Counted<UnimplementedDXGIOutputDuplication> {
 public:
  // frameFormat: what the frames come in; UNKNOWN for the desktop's format as it is then.
  explicit ScriptedDuplication(DXGI_FORMAT frameFormat)
      : Counted("duplication " + std::to_string(++S().duplicationCount)), frameFormat_(frameFormat) {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(IDXGIOutputDuplication)) return static_cast<IDXGIOutputDuplication*>(this);
    return nullptr;
  }
  void STDMETHODCALLTYPE GetDesc(DXGI_OUTDUPL_DESC* desc) override {
    Record("GetDesc");
    *desc = {};
    desc->ModeDesc.Width = S().modeWidth;
    desc->ModeDesc.Height = S().modeHeight;
    desc->ModeDesc.Format = S().desktopFormat;
    desc->Rotation = S().rotation;
  }
  HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT timeout, DXGI_OUTDUPL_FRAME_INFO* info,
                                             IDXGIResource** resource) override {
    Record("AcquireNextFrame");
    S().timeout = timeout;
    *resource = nullptr;
    if (S().frames.empty()) return DXGI_ERROR_WAIT_TIMEOUT;
    const ScriptedFrame frame = S().frames.front();
    S().frames.pop_front();
    if (frame.result != S_OK) return frame.result;
    info->LastPresentTime.QuadPart = frame.presentTime;
    info->LastMouseUpdateTime.QuadPart = frame.mouseUpdateTime;
    // "The PointerPosition member is valid only if the LastMouseUpdateTime member is non-zero"
    // and the shape's buffer size is zero unless a new shape came (DXGI_OUTDUPL_FRAME_INFO).
    if (frame.mouseUpdateTime != 0) {
      info->PointerPosition.Position = frame.pointerAt;
      info->PointerPosition.Visible = frame.pointerVisible;
      info->PointerShapeBufferSize = static_cast<UINT>(frame.shape.size());
    }
    info->TotalMetadataBufferSize =
        static_cast<UINT>(frame.dirty.size() * sizeof(RECT) + frame.moves.size() * sizeof(DXGI_OUTDUPL_MOVE_RECT));
    held_ = frame;
    holding_ = true;
    const DXGI_FORMAT format = frameFormat_ != DXGI_FORMAT_UNKNOWN ? frameFormat_ : S().desktopFormat;
    if (frame.resource) *resource = new ScriptedResource(frame.resourceIsTexture, format);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseFrame() override {
    Record("ReleaseFrame");
    holding_ = false;
    return S_OK;
  }
  // Only the frame held gives its shape: "DXGI_ERROR_INVALID_CALL if the application called
  // GetFramePointerShape without owning the desktop image", and "DXGI_ERROR_MORE_DATA if the
  // buffer that the calling application provided was not big enough" (its documentation).
  // "DXGI_ERROR_MORE_DATA if the buffer that the calling application provided is not big
  // enough", sizes in bytes (GetFrameDirtyRects, GetFrameMoveRects).
  HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT size, RECT* rects, UINT* required) override {
    Record("GetFrameDirtyRects");
    return Metadata(held_.dirty, size, rects, required);
  }
  HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT size, DXGI_OUTDUPL_MOVE_RECT* rects, UINT* required) override {
    Record("GetFrameMoveRects");
    return Metadata(held_.moves, size, rects, required);
  }
  HRESULT STDMETHODCALLTYPE GetFramePointerShape(UINT size, void* buffer, UINT* required,
                                                 DXGI_OUTDUPL_POINTER_SHAPE_INFO* info) override {
    Record("GetFramePointerShape");
    if (!holding_ || held_.shape.empty()) return DXGI_ERROR_INVALID_CALL;
    *required = static_cast<UINT>(held_.shape.size());
    if (size < held_.shape.size()) return DXGI_ERROR_MORE_DATA;
    std::memcpy(buffer, held_.shape.data(), held_.shape.size());
    *info = held_.shapeInfo;
    return S_OK;
  }

 private:
  template <typename Rect>
  HRESULT Metadata(const std::vector<Rect>& held, UINT size, Rect* out, UINT* required) {
    if (!holding_) return DXGI_ERROR_INVALID_CALL;
    *required = static_cast<UINT>(held.size() * sizeof(Rect));
    if (size < *required) return DXGI_ERROR_MORE_DATA;
    if (!held.empty()) std::memcpy(out, held.data(), *required);
    return S_OK;
  }

  DXGI_FORMAT frameFormat_;
  ScriptedFrame held_;
  bool holding_ = false;
};

// shim: on a hybrid laptop, an output listed by the discrete GPU that the integrated one drives
// ("DuplicateOutput will fail with DXGI_ERROR_UNSUPPORTED", Microsoft KB 3019314; "another GPU
// that is merely acting as a shim", freemancw.com, Desktop Duplication on Hybrid Graphics
// Systems).
class ScriptedOutput : public Counted<UnimplementedDXGIOutput5> {
 public:
  explicit ScriptedOutput(std::string name = "output", RECT desktop = {}, bool shim = false)
      : Counted(std::move(name)), desktop_(desktop), shim_(shim) {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(IDXGIObject) || iid == __uuidof(IDXGIOutput)) return static_cast<IDXGIOutput*>(this);
    if (iid == __uuidof(IDXGIOutput1)) {
      Record("QueryInterface IDXGIOutput1");
      return S().offerOutput1 ? static_cast<IDXGIOutput1*>(this) : nullptr;
    }
    if (iid == __uuidof(IDXGIOutput5)) {
      Record("QueryInterface IDXGIOutput5");
      return S().offerOutput5 ? static_cast<IDXGIOutput5*>(this) : nullptr;
    }
    return nullptr;
  }
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) override {
    Record("GetDesc output");
    *desc = {};
    desc->DesktopCoordinates = desktop_;
    desc->AttachedToDesktop = TRUE;
    S().outputName.copy(desc->DeviceName, 31);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown* device, IDXGIOutputDuplication** out) override {
    Record("DuplicateOutput");
    return Make(device, DXGI_FORMAT_UNKNOWN, out);
  }
  // The frames come in the desktop's own format when the list holds it ("allows directly
  // receiving the original back buffer format", DuplicateOutput1 documentation), else converted
  // to BGRA, the one conversion DXGI documents (rustdesk pull request 16033: "An SDR desktop
  // still yields BGRA8").
  HRESULT STDMETHODCALLTYPE DuplicateOutput1(IUnknown* device, UINT flags, UINT count, const DXGI_FORMAT* formats,
                                             IDXGIOutputDuplication** out) override {
    Record("DuplicateOutput1");
    S().askedFormats.assign(formats, formats + count);
    *out = nullptr;
    if (FAILED(S().duplicateOutput1)) return S().duplicateOutput1;
    bool own = false;
    bool bgra = false;
    for (UINT i = 0; i < count; ++i) {
      own = own || formats[i] == S().desktopFormat;
      bgra = bgra || formats[i] == DXGI_FORMAT_B8G8R8A8_UNORM;
    }
    if (flags != 0 || (!own && !bgra)) return E_INVALIDARG;
    return Make(device, own ? S().desktopFormat : DXGI_FORMAT_B8G8R8A8_UNORM, out);
  }

 private:
  HRESULT Make(IUnknown* device, DXGI_FORMAT frameFormat, IDXGIOutputDuplication** out) {
    S().duplicatedWith = device;
    *out = nullptr;
    if (shim_) return DXGI_ERROR_UNSUPPORTED;
    if (FAILED(S().duplicateOutput)) return S().duplicateOutput;
    *out = new ScriptedDuplication(frameFormat);
    return S_OK;
  }
  RECT desktop_;
  bool shim_;
};

// A fresh factory's adapter: "adapter 2" (the discrete GPU the program runs on, first in the
// system's order) with an output for each of factoryOutputs, or "adapter 3" (the integrated
// GPU of a hybrid laptop, first in the order of least power) with one for each of
// lowPowerOutputs.
class ScriptedFactoryAdapter : public ScriptedAdapter {
 public:
  explicit ScriptedFactoryAdapter(bool integrated)
      : ScriptedAdapter(integrated ? "adapter 3" : "adapter 2", integrated ? kIntegratedLuid : kDiscreteLuid),
        integrated_(integrated) {}
  HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** out) override {
    Record("EnumOutputs " + std::to_string(index));
    *out = nullptr;
    const std::vector<RECT>& rects = integrated_ ? S().lowPowerOutputs : S().factoryOutputs;
    if (index >= rects.size()) return DXGI_ERROR_NOT_FOUND;
    const std::string name = (integrated_ ? "output 3." : "output 2.") + std::to_string(index);
    auto* output = new ScriptedOutput(name, rects[index], S().hybrid && !integrated_);
    S().factoryOutput = output;
    *out = output;
    return S_OK;
  }

 private:
  bool integrated_;
};

// IDXGIFactory6 where the script offers it (Windows 10 1803 and later): with the order of least
// power, the integrated GPU of a hybrid laptop first and the discrete one after; a desktop
// with one GPU lists that one alone.
class ScriptedFactory : public Counted<UnimplementedDXGIFactory6> {
 public:
  ScriptedFactory() : Counted("factory") {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(IDXGIFactory) || iid == __uuidof(IDXGIFactory1)) return static_cast<IDXGIFactory1*>(this);
    if (iid == __uuidof(IDXGIFactory6)) return S().offerFactory6 ? static_cast<IDXGIFactory6*>(this) : nullptr;
    return nullptr;
  }
  HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** out) override {
    Record("EnumAdapters1 " + std::to_string(index));
    *out = nullptr;
    if (index > 0) return DXGI_ERROR_NOT_FOUND;
    *out = Hand(new ScriptedFactoryAdapter(false));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID iid,
                                                       void** out) override {
    Record("EnumAdapterByGpuPreference " + std::to_string(index));
    *out = nullptr;
    if (preference != DXGI_GPU_PREFERENCE_MINIMUM_POWER || iid != __uuidof(IDXGIAdapter1)) return E_INVALIDARG;
    const bool hasIntegrated = !S().lowPowerOutputs.empty();
    if (index > (hasIntegrated ? 1u : 0u)) return DXGI_ERROR_NOT_FOUND;
    *out = static_cast<IDXGIAdapter1*>(Hand(new ScriptedFactoryAdapter(hasIntegrated && index == 0)));
    return S_OK;
  }

 private:
  static ScriptedFactoryAdapter* Hand(ScriptedFactoryAdapter* adapter) {
    S().factoryAdapter = adapter;
    return adapter;
  }
};

inline HRESULT WINAPI ScriptedCreateFactory(REFIID iid, void** out) {
  Record("CreateDXGIFactory1");
  *out = nullptr;
  if (iid != __uuidof(IDXGIFactory1)) return E_NOINTERFACE;
  *out = static_cast<IDXGIFactory1*>(new ScriptedFactory());
  return S_OK;
}

}  // namespace scripted_dxgi
