// The script that the Windows screen device's doubles play and the record they keep: each
// scripted object records the calls made on it (and its own release) in one list, so that
// tests see what is called, with what, and in which order.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_5.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "tests/com_object_win32.h"

namespace scripted_dxgi {

using Calls = std::vector<std::string>;

struct ScriptedFrame {
  HRESULT result = S_OK;
  int64_t presentTime = 0;  // counter ticks
  int64_t mouseUpdateTime = 0;
  bool resource = true;
  bool resourceIsTexture = true;
  // With a mouse update: where the pointer is on the output and whether it shows there, and a
  // new shape when shape is not empty.
  POINT pointerAt = {0, 0};
  BOOL pointerVisible = TRUE;
  DXGI_OUTDUPL_POINTER_SHAPE_INFO shapeInfo = {};
  std::vector<uint8_t> shape = {};
  // The frame's metadata: what it changed and what it moved, in the image's coordinates.
  std::vector<RECT> dirty = {};
  std::vector<DXGI_OUTDUPL_MOVE_RECT> moves = {};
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
  // hand such surfaces over as they are; DuplicateOutput1 hands them over when asked for them
  // and converts them to BGRA otherwise.
  DXGI_FORMAT desktopFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
  // DuplicateOutput1's own refusal (a DPI compatibility override), before the common result.
  HRESULT duplicateOutput1 = S_OK;
  // The frame textures' size: 0 for what the system documents, the panel's unrotated size ("if
  // the desktop is set to 768x1024 at 90 degrees rotation, AcquireNextFrame returns a 1024x768
  // surface").
  UINT frameWidth = 0;
  UINT frameHeight = 0;
  // GetDeviceRemovedReason's answer, and what a fresh factory lists: one adapter whose outputs
  // show these desktop rectangles.
  HRESULT removedReason = S_OK;
  std::vector<RECT> factoryOutputs;
  // A hybrid laptop: the display's outputs listed by the discrete GPU (the display's own and
  // those of factoryOutputs) refuse duplication; a factory that offers IDXGIFactory6 lists the
  // integrated GPU first in the order of least power, with outputs at lowPowerOutputs.
  bool hybrid = false;
  bool offerFactory6 = false;
  std::vector<RECT> lowPowerOutputs;
  // The GDI device name of the display's output, and the display configuration's paths: each
  // source's GDI device name and its target's SDR white level (1000 = 80 nits).
  std::wstring outputName = L"\\\\.\\DISPLAY1";
  struct ConfigPath {
    std::wstring sourceName;
    ULONG sdrWhiteLevel;
  };
  std::vector<ConfigPath> configPaths = {{L"\\\\.\\DISPLAY2", 3000}, {L"\\\\.\\DISPLAY1", 1000}};
  LONG sdrWhiteResult = ERROR_SUCCESS;
  int sdrWhiteReads = 0;
  // The program's window, left out of the picture, on the desktop; none when not set.
  bool windowLeftOut = false;
  RECT leftOutWindow = {};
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

}  // namespace scripted_dxgi
