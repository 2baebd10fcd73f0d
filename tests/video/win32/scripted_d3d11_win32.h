// A scripted Direct3D 11 device, its immediate context and the textures it makes, for the
// Windows screen device.
#pragma once

#include <windows.h>
#include <d3d11.h>

#include <string>
#include <utility>

#include "tests/video/win32/scripted_screen_script_win32.h"
#include "tests/video/win32/unimplemented_d3d11_win32.h"

namespace scripted_dxgi {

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

}  // namespace scripted_dxgi
