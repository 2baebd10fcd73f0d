// Scripted DXGI and Direct3D objects and a scripted pointer for the Windows screen device: each
// object records the calls made on it (and its own release) in one list, so that tests see
// what is called, with what, and in which order. Each double does what the system is
// documented to do where the tests need it (rotated and HDR desktop images, removed devices).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_5.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "tests/com_object_win32.h"
#include "tests/video/win32/unimplemented_dxgi_win32.h"
#include "video/win32/display_output_win32.h"
#include "video/win32/screen_device_win32.h"

namespace scripted_dxgi {

using Calls = std::vector<std::string>;

struct ScriptedFrame {
  HRESULT result = S_OK;
  int64_t presentTime = 0;  // counter ticks
  int64_t mouseUpdateTime = 0;
  bool resource = true;
  bool resourceIsTexture = true;
};

struct DrawCall {
  HDC dc;
  int x;
  int y;
  HICON icon;
  int width;
  int height;
  UINT step;
  HBRUSH brush;
  UINT flags;
};

struct Script {
  // Behaviour.
  HRESULT createDevice = S_OK;
  bool offerOutput1 = true;
  // Windows 10 1703 and later offer IDXGIOutput5; the scripts that play an older system do not.
  bool offerOutput5 = false;
  HRESULT duplicateOutput = S_OK;
  // The duplication's mode is the desktop's, as shown (a portrait display's mode is portrait).
  UINT modeWidth = 4;
  UINT modeHeight = 3;
  DXGI_MODE_ROTATION rotation = DXGI_MODE_ROTATION_IDENTITY;
  // The desktop's own format: R16G16B16A16_FLOAT with HDR on. DuplicateOutput has been seen to
  // hand such surfaces over as they are; DuplicateOutput1 converts them to a format asked for.
  DXGI_FORMAT desktopFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
  // The frame textures' size: 0 for what the system documents, the panel's unrotated size ("if
  // the desktop is set to 768x1024 at 90 degrees rotation, AcquireNextFrame returns a 1024x768
  // surface").
  UINT frameWidth = 0;
  UINT frameHeight = 0;
  // GetDeviceRemovedReason's answer, and what a fresh factory lists: one adapter whose outputs
  // show these desktop rectangles.
  HRESULT removedReason = S_OK;
  std::vector<RECT> factoryOutputs;
  HRESULT createTexture = S_OK;
  std::deque<ScriptedFrame> frames;  // none left: the acquisition times out
  HRESULT map = S_OK;
  UINT rowPitch = 0;
  std::vector<uint8_t> image;
  BOOL cursorInfo = TRUE;
  DWORD cursorFlags = CURSOR_SHOWING;
  HCURSOR cursor = nullptr;
  POINT pointer = {0, 0};
  BOOL iconInfo = TRUE;
  DWORD hotSpotX = 0;
  DWORD hotSpotY = 0;

  // Record.
  Calls calls;
  IDXGIAdapter* deviceAdapter = nullptr;
  D3D_DRIVER_TYPE driverType = D3D_DRIVER_TYPE_HARDWARE;
  HMODULE softwareModule = nullptr;
  UINT deviceFlags = 0;
  const D3D_FEATURE_LEVEL* featureLevels = nullptr;
  UINT featureLevelCount = 99;
  UINT sdkVersion = 0;
  ID3D11Device* device = nullptr;
  IUnknown* duplicatedWith = nullptr;
  std::vector<DXGI_FORMAT> askedFormats;
  D3D11_TEXTURE2D_DESC textureDesc = {};
  bool initialData = false;
  ID3D11Texture2D* staging = nullptr;
  int stagingCount = 0;
  int duplicationCount = 0;
  ID3D11Texture2D* frameTexture = nullptr;
  int deviceCount = 0;
  IDXGIAdapter1* factoryAdapter = nullptr;
  IDXGIOutput* factoryOutput = nullptr;
  UINT timeout = 0;
  ID3D11Resource* copyDestination = nullptr;
  ID3D11Resource* copySource = nullptr;
  ID3D11Resource* mapped = nullptr;
  UINT mapSubresource = 99;
  D3D11_MAP mapType = D3D11_MAP_WRITE;
  UINT mapFlags = 99;
  DWORD cursorInfoSize = 0;
  std::vector<HBITMAP> iconBitmaps;
  std::vector<DrawCall> draws;
};

inline Script& S() {
  static Script script;
  return script;
}

inline void Record(const std::string& call) { S().calls.push_back(call); }

// A double whose own release is recorded by name.
template <typename Base>
class Counted : public ComObject<Base> {
 public:
  explicit Counted(std::string name) : name_(std::move(name)) {}
  ~Counted() override { Record("release " + name_); }

 private:
  std::string name_;
};

class ScriptedAdapter : public Counted<UnimplementedDXGIAdapter1> {
 public:
  ScriptedAdapter() : Counted("adapter") {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(IDXGIAdapter) || iid == __uuidof(IDXGIAdapter1)) return static_cast<IDXGIAdapter1*>(this);
    return nullptr;
  }
};

class ScriptedTexture : public Counted<UnimplementedD3D11Texture2D> {
 public:
  ScriptedTexture(std::string name, const D3D11_TEXTURE2D_DESC& desc) : Counted(std::move(name)), desc_(desc) {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(ID3D11Resource) || iid == __uuidof(ID3D11Texture2D))
      return static_cast<ID3D11Texture2D*>(this);
    return nullptr;
  }
  void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override {
    Record("GetDesc texture");
    *desc = desc_;
  }

 private:
  D3D11_TEXTURE2D_DESC desc_;
};

// A desktop image: the panel's unrotated size, in the desktop's format unless the duplication
// was made to convert it.
inline D3D11_TEXTURE2D_DESC FrameDesc(bool converted) {
  const Script& s = S();
  const bool sideways = s.rotation == DXGI_MODE_ROTATION_ROTATE90 || s.rotation == DXGI_MODE_ROTATION_ROTATE270;
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = s.frameWidth != 0 ? s.frameWidth : (sideways ? s.modeHeight : s.modeWidth);
  desc.Height = s.frameHeight != 0 ? s.frameHeight : (sideways ? s.modeWidth : s.modeHeight);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = converted ? DXGI_FORMAT_B8G8R8A8_UNORM : s.desktopFormat;
  desc.SampleDesc.Count = 1;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  return desc;
}

// What AcquireNextFrame hands out: a DXGI resource behind which the frame's texture sits.
class ScriptedResource : public Counted<UnimplementedDXGIResource> {
 public:
  ScriptedResource(bool isTexture, bool converted) : Counted("resource") {
    if (isTexture) texture_ = new ScriptedTexture("frame texture", FrameDesc(converted));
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
  explicit ScriptedDuplication(bool converts)
      : Counted("duplication " + std::to_string(++S().duplicationCount)), converts_(converts) {}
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
    if (frame.resource) *resource = new ScriptedResource(frame.resourceIsTexture, converts_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseFrame() override {
    Record("ReleaseFrame");
    return S_OK;
  }

 private:
  bool converts_;
};

class ScriptedOutput : public Counted<UnimplementedDXGIOutput5> {
 public:
  explicit ScriptedOutput(std::string name = "output", RECT desktop = {})
      : Counted(std::move(name)), desktop_(desktop) {}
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
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown* device, IDXGIOutputDuplication** out) override {
    Record("DuplicateOutput");
    return Make(device, false, out);
  }
  // "DuplicateOutput1 ... always converts the fullscreen surface to" a format of the list;
  // B8G8R8A8 is the one this program asks for.
  HRESULT STDMETHODCALLTYPE DuplicateOutput1(IUnknown* device, UINT flags, UINT count, const DXGI_FORMAT* formats,
                                             IDXGIOutputDuplication** out) override {
    Record("DuplicateOutput1");
    S().askedFormats.assign(formats, formats + count);
    bool bgra = false;
    for (UINT i = 0; i < count; ++i) bgra = bgra || formats[i] == DXGI_FORMAT_B8G8R8A8_UNORM;
    if (flags != 0 || !bgra) {
      *out = nullptr;
      return E_INVALIDARG;
    }
    return Make(device, true, out);
  }

 private:
  HRESULT Make(IUnknown* device, bool converts, IDXGIOutputDuplication** out) {
    S().duplicatedWith = device;
    *out = nullptr;
    if (FAILED(S().duplicateOutput)) return S().duplicateOutput;
    *out = new ScriptedDuplication(converts);
    return S_OK;
  }
  RECT desktop_;
};

// A fresh factory: one adapter, with an output for each of the script's rectangles.
class ScriptedFactoryAdapter : public Counted<UnimplementedDXGIAdapter1> {
 public:
  ScriptedFactoryAdapter() : Counted("adapter 2") {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(IDXGIAdapter) || iid == __uuidof(IDXGIAdapter1)) return static_cast<IDXGIAdapter1*>(this);
    return nullptr;
  }
  HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** out) override {
    Record("EnumOutputs " + std::to_string(index));
    *out = nullptr;
    if (index >= S().factoryOutputs.size()) return DXGI_ERROR_NOT_FOUND;
    auto* output = new ScriptedOutput("output 2." + std::to_string(index), S().factoryOutputs[index]);
    S().factoryOutput = output;
    *out = output;
    return S_OK;
  }
};

class ScriptedFactory : public Counted<UnimplementedDXGIFactory1> {
 public:
  ScriptedFactory() : Counted("factory") {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(IDXGIFactory) || iid == __uuidof(IDXGIFactory1)) return static_cast<IDXGIFactory1*>(this);
    return nullptr;
  }
  HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** out) override {
    Record("EnumAdapters1 " + std::to_string(index));
    *out = nullptr;
    if (index > 0) return DXGI_ERROR_NOT_FOUND;
    auto* adapter = new ScriptedFactoryAdapter();
    S().factoryAdapter = adapter;
    *out = adapter;
    return S_OK;
  }
};

inline HRESULT WINAPI ScriptedCreateFactory(REFIID iid, void** out) {
  Record("CreateDXGIFactory1");
  *out = nullptr;
  if (iid != __uuidof(IDXGIFactory1)) return E_NOINTERFACE;
  *out = static_cast<IDXGIFactory1*>(new ScriptedFactory());
  return S_OK;
}

class ScriptedDevice : public Counted<UnimplementedD3D11Device> {
 public:
  explicit ScriptedDevice(std::string name) : Counted(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override {
    Record("GetDeviceRemovedReason");
    return S().removedReason;
  }
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(ID3D11Device)) return static_cast<ID3D11Device*>(this);
    return nullptr;
  }
  HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                            ID3D11Texture2D** out) override {
    Record("CreateTexture2D");
    S().textureDesc = *desc;
    S().initialData = data != nullptr;
    *out = nullptr;
    if (FAILED(S().createTexture)) return S().createTexture;
    auto* texture = new ScriptedTexture("staging " + std::to_string(++S().stagingCount), *desc);
    S().staging = texture;
    *out = texture;
    return S_OK;
  }
};

class ScriptedContext : public Counted<UnimplementedD3D11DeviceContext> {
 public:
  explicit ScriptedContext(std::string name) : Counted(std::move(name)) {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(ID3D11DeviceContext)) return static_cast<ID3D11DeviceContext*>(this);
    return nullptr;
  }
  void STDMETHODCALLTYPE CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override {
    Record("CopyResource");
    S().copyDestination = destination;
    S().copySource = source;
  }
  HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                D3D11_MAPPED_SUBRESOURCE* mapped) override {
    Record("Map");
    S().mapped = resource;
    S().mapSubresource = subresource;
    S().mapType = type;
    S().mapFlags = flags;
    if (FAILED(S().map)) return S().map;
    mapped->pData = S().image.data();
    mapped->RowPitch = S().rowPitch;
    mapped->DepthPitch = S().rowPitch * S().modeHeight;
    return S_OK;
  }
  void STDMETHODCALLTYPE Unmap(ID3D11Resource*, UINT) override { Record("Unmap"); }
};

inline HRESULT WINAPI ScriptedCreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE software, UINT flags,
                                           const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdk,
                                           ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                                           ID3D11DeviceContext** context) {
  Record("D3D11CreateDevice");
  Script& s = S();
  s.deviceAdapter = adapter;
  s.driverType = type;
  s.softwareModule = software;
  s.deviceFlags = flags;
  s.featureLevels = levels;
  s.featureLevelCount = levelCount;
  s.sdkVersion = sdk;
  if (device) *device = nullptr;
  if (context) *context = nullptr;
  if (FAILED(s.createDevice)) return s.createDevice;
  // The first device of a run is "device", a later one "device 2", "device 3", ...
  const std::string suffix = ++s.deviceCount == 1 ? "" : " " + std::to_string(s.deviceCount);
  s.device = new ScriptedDevice("device" + suffix);
  *device = s.device;
  *context = new ScriptedContext("context" + suffix);
  if (level) *level = D3D_FEATURE_LEVEL_11_0;
  return S_OK;
}

inline BOOL WINAPI ScriptedGetCursorInfo(PCURSORINFO info) {
  Record("GetCursorInfo");
  S().cursorInfoSize = info->cbSize;
  if (!S().cursorInfo) return FALSE;
  info->flags = S().cursorFlags;
  info->hCursor = S().cursor;
  info->ptScreenPos = S().pointer;
  return TRUE;
}

// Like the system's, each successful answer hands over two bitmaps the caller must delete.
inline BOOL WINAPI ScriptedGetIconInfo(HICON, PICONINFO info) {
  Record("GetIconInfo");
  if (!S().iconInfo) return FALSE;
  *info = {};
  info->fIcon = FALSE;
  info->xHotspot = S().hotSpotX;
  info->yHotspot = S().hotSpotY;
  info->hbmMask = CreateBitmap(32, 64, 1, 1, nullptr);
  info->hbmColor = CreateBitmap(32, 32, 1, 32, nullptr);
  S().iconBitmaps.push_back(info->hbmMask);
  S().iconBitmaps.push_back(info->hbmColor);
  return TRUE;
}

inline BOOL WINAPI ScriptedDrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step,
                                      HBRUSH brush, UINT flags) {
  Record("DrawIconEx");
  S().draws.push_back({dc, x, y, icon, width, height, step, brush, flags});
  return TRUE;
}

inline HCURSOR FakeCursor(uintptr_t value) { return reinterpret_cast<HCURSOR>(value); }

// Pixel x of row r of the scripted image: distinct bytes that tell row and column apart.
inline uint32_t ImagePixel(UINT x, UINT r) { return 0xFF000000u | (r << 16) | (x << 8) | 0x5Au; }
inline constexpr uint8_t kPadding = 0xEE;
inline constexpr uint8_t kCanvasFill = 0x11;

class ScriptedScreenDevice : public ::testing::Test {
 protected:
  void SetUp() override { S() = Script(); }
  void TearDown() override { S() = Script(); }

  std::unique_ptr<ScreenDevice> Make(int32_t width = 4, int32_t height = 3, int32_t left = 0, int32_t top = 0) {
    DisplayTarget target;
    target.id = 1;
    target.name = "Main display";
    target.width = width;
    target.height = height;
    target.left = left;
    target.top = top;
    auto output = std::make_shared<DisplayOutput>();
    adapter_ = new ScriptedAdapter();
    *output->adapter.Put() = adapter_;
    *output->output.Put() = new ScriptedOutput();
    target.output = output;
    ScreenSystemCalls calls;
    calls.createDevice = &ScriptedCreateDevice;
    calls.getCursorInfo = &ScriptedGetCursorInfo;
    calls.getIconInfo = &ScriptedGetIconInfo;
    calls.drawIconEx = &ScriptedDrawIconEx;
    calls.bitBlt = &BitBlt;
    calls.createFactory = &ScriptedCreateFactory;
    std::unique_ptr<ScreenDevice> device = CreateWin32ScreenDevice(target, calls);
    EXPECT_TRUE(device->OpenCanvas(width, height));
    return device;
  }

  // The staging texture's rows, rowPitch bytes apart, padding after each row's pixels.
  static void ScriptImage(UINT width, UINT height, UINT rowPitch) {
    S().modeWidth = width;
    S().modeHeight = height;
    S().rowPitch = rowPitch;
    S().image.assign(static_cast<size_t>(rowPitch) * height, kPadding);
    for (UINT r = 0; r < height; ++r) {
      for (UINT x = 0; x < width; ++x) {
        const uint32_t p = ImagePixel(x, r);
        std::memcpy(&S().image[static_cast<size_t>(r) * rowPitch + x * 4], &p, 4);
      }
    }
  }

  ScriptedAdapter* adapter_ = nullptr;
};

}  // namespace scripted_dxgi
