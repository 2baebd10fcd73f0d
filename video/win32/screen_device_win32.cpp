#include "video/win32/screen_device_win32.h"

#include <dxgi1_5.h>

#include <algorithm>
#include <utility>

#include "base/clock.h"
#include "base/com_ref_win32.h"
#include "base/log.h"
#include "video/convert/rotate_bgra.h"
#include "video/win32/desktop_image_win32.h"
#include "video/win32/display_output_win32.h"
#include "video/win32/frame_canvas_win32.h"

namespace {

// GetCursorInfo reads the structure only when cbSize names the 64-bit layout.
constexpr DWORD kCursorInfoSize = 24;
static_assert(sizeof(CURSORINFO) == kCursorInfoSize, "CURSORINFO is 24 bytes");

// Set-ups that may fail in a row on one Direct3D device before the run starts over with a new
// device on a fresh adapter list: a device that a driver update or an adapter change left
// behind need not say so, it only stops working.
constexpr int kSetUpFailuresBeforeNewDevice = 20;

class Win32ScreenDevice : public ScreenDevice {
 public:
  Win32ScreenDevice(const DisplayTarget& display, const ScreenSystemCalls& calls) : display_(display), calls_(calls) {
    if (display_.output) {
      adapter_.Share(display_.output->adapter.Get());
      output_.Share(display_.output->output.Get());
    }
  }
  ~Win32ScreenDevice() override {
    ReleaseDevice();
    output_.Reset();
    adapter_.Reset();
    canvas_.Destroy();
  }
  Win32ScreenDevice(const Win32ScreenDevice&) = delete;
  Win32ScreenDevice& operator=(const Win32ScreenDevice&) = delete;

  bool OpenCanvas(int32_t width, int32_t height) override { return canvas_.Create(width, height); }
  uint8_t* CanvasPixels() override { return canvas_.Pixels(); }

  DuplicationResult SetUpDuplication() override;
  void ReleaseDuplication() override { duplication_.Reset(); }
  AcquireResult AcquireFrame(int32_t timeoutMs) override;
  bool HasImageCopy() const override { return context_ && staging_; }
  bool CopyImageToCanvas() override;
  BlitResult Blit() override;
  void FinishCanvas() override;

 private:
  DuplicationResult FailSetUp(HRESULT hr) {
    // A half-made duplication (no staging texture) must not be acquired from.
    duplication_.Reset();
    if (DeviceGone(hr)) renewDevice_ = true;
    ++failedSetUps_;
    DuplicationResult result;
    result.kind = DuplicationResult::Failed;
    result.code = static_cast<uint32_t>(hr);
    return result;
  }
  bool RenewDeviceIfLost();
  void ReleaseDevice() {
    // The duplication and the staging texture belong to the device: they go before it.
    duplication_.Reset();
    context_.Reset();
    staging_.Reset();
    device_.Reset();
    stagingWidth_ = 0;
    stagingHeight_ = 0;
  }
  HRESULT Duplicate(IDXGIOutput1* output1, const char** call);
  bool MakeStaging(UINT width, UINT height);
  bool FrameFits(ID3D11Texture2D* texture);
  void DrawCursor();

  const DisplayTarget display_;
  const ScreenSystemCalls calls_;
  FrameCanvas canvas_;
  // The display's adapter and output: the run's own until a lost device makes it look again.
  ComRef<IDXGIAdapter1> adapter_;
  ComRef<IDXGIOutput> output_;
  bool renewDevice_ = false;
  int failedSetUps_ = 0;
  int32_t quarterTurns_ = 0;
  // A desktop image in a format that cannot be copied makes set-ups fail while the desktop's
  // mode format stays the one it was then (HDR still on).
  DXGI_FORMAT refusedFormat_ = DXGI_FORMAT_UNKNOWN;
  DXGI_FORMAT refusedModeFormat_ = DXGI_FORMAT_UNKNOWN;
  DXGI_FORMAT modeFormat_ = DXGI_FORMAT_UNKNOWN;

  ComRef<ID3D11Device> device_;
  ComRef<ID3D11DeviceContext> context_;
  ComRef<IDXGIOutputDuplication> duplication_;
  ComRef<ID3D11Texture2D> staging_;
  UINT stagingWidth_ = 0;
  UINT stagingHeight_ = 0;

  // Reading a cursor's hot spot makes two bitmaps; it is done once per cursor shape.
  HCURSOR cachedCursor_ = nullptr;
  DWORD hotSpotX_ = 0;
  DWORD hotSpotY_ = 0;
};

// After DXGI_ERROR_DEVICE_REMOVED or _RESET, a removal reason, or a long run of failed set-ups,
// nothing more is asked of the old device: it goes with everything made on it, and the display
// is looked up again from a fresh factory, since its adapter may be gone too.
bool Win32ScreenDevice::RenewDeviceIfLost() {
  if (device_ && !renewDevice_ && failedSetUps_ < kSetUpFailuresBeforeNewDevice) {
    const HRESULT reason = device_->GetDeviceRemovedReason();
    if (reason == S_OK) return true;
    Log("screen: Direct3D device removed (0x%08lx)", static_cast<unsigned long>(reason));
    renewDevice_ = true;
  }
  if (!renewDevice_ && failedSetUps_ < kSetUpFailuresBeforeNewDevice) return true;
  if (device_) Log("screen: starting again on a new Direct3D device");
  ReleaseDevice();
  failedSetUps_ = 0;
  // Until the output is found again, every set-up looks for it: the old adapter is not used.
  renewDevice_ = true;
  DisplayOutput found;
  if (!FindDisplayOutput(calls_.createFactory, display_, found)) {
    Log("screen: no output shows the display at (%d,%d) %dx%d", static_cast<int>(display_.left),
        static_cast<int>(display_.top), static_cast<int>(display_.width), static_cast<int>(display_.height));
    return false;
  }
  adapter_ = std::move(found.adapter);
  output_ = std::move(found.output);
  renewDevice_ = false;
  return true;
}

// DuplicateOutput1 where the output offers it, asking for 8-bit BGRA: the system then converts
// an HDR desktop itself ("DuplicateOutput ... always converts the fullscreen surface to a 32-bit
// BGRA format", DuplicateOutput1 documentation) instead of handing over its float surfaces.
HRESULT Win32ScreenDevice::Duplicate(IDXGIOutput1* output1, const char** call) {
  ComRef<IDXGIOutput5> output5;
  if (SUCCEEDED(output1->QueryInterface(__uuidof(IDXGIOutput5), output5.PutVoid())) && output5) {
    *call = "DuplicateOutput1";
    const DXGI_FORMAT formats[] = {DXGI_FORMAT_B8G8R8A8_UNORM};
    return output5->DuplicateOutput1(device_.Get(), 0, 1, formats, duplication_.Put());
  }
  *call = "DuplicateOutput";
  return output1->DuplicateOutput(device_.Get(), duplication_.Put());
}

bool Win32ScreenDevice::MakeStaging(UINT width, UINT height) {
  staging_.Reset();
  stagingWidth_ = 0;
  stagingHeight_ = 0;
  D3D11_TEXTURE2D_DESC texture = {};
  texture.Width = width;
  texture.Height = height;
  texture.MipLevels = 1;
  texture.ArraySize = 1;
  texture.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  texture.SampleDesc.Count = 1;
  texture.SampleDesc.Quality = 0;
  texture.Usage = D3D11_USAGE_STAGING;
  texture.BindFlags = 0;
  texture.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  texture.MiscFlags = 0;
  const HRESULT hr = device_->CreateTexture2D(&texture, nullptr, staging_.Put());
  if (FAILED(hr) || !staging_) {
    if (DeviceGone(hr)) renewDevice_ = true;
    staging_.Reset();
    return false;
  }
  stagingWidth_ = width;
  stagingHeight_ = height;
  return true;
}

DuplicationResult Win32ScreenDevice::SetUpDuplication() {
  duplication_.Reset();
  if (!display_.output) return FailSetUp(E_POINTER);
  if (!RenewDeviceIfLost() || !output_) return FailSetUp(DXGI_ERROR_NOT_FOUND);

  // One device serves every set-up of the run: re-creating the duplication after a loss
  // (a mode change, a secure desktop) needs no new device.
  if (!device_) {
    context_.Reset();
    const HRESULT hr =
        calls_.createDevice(adapter_.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                            nullptr, 0, D3D11_SDK_VERSION, device_.Put(), nullptr, context_.Put());
    if (FAILED(hr) || !device_ || !context_) {
      Log("screen: D3D11CreateDevice 0x%08lx", static_cast<unsigned long>(hr));
      device_.Reset();
      context_.Reset();
      return FailSetUp(FAILED(hr) ? hr : E_POINTER);
    }
  }

  ComRef<IDXGIOutput1> output1;
  HRESULT hr = output_->QueryInterface(__uuidof(IDXGIOutput1), output1.PutVoid());
  if (FAILED(hr) || !output1) return FailSetUp(FAILED(hr) ? hr : E_NOINTERFACE);

  const char* call = "DuplicateOutput";
  hr = Duplicate(output1.Get(), &call);
  if (FAILED(hr) || !duplication_) {
    Log("screen: %s 0x%08lx", call, static_cast<unsigned long>(hr));
    return FailSetUp(FAILED(hr) ? hr : E_POINTER);
  }

  DXGI_OUTDUPL_DESC desc = {};
  duplication_->GetDesc(&desc);
  const UINT width = desc.ModeDesc.Width;
  const UINT height = desc.ModeDesc.Height;
  if (static_cast<int64_t>(width) != display_.width || static_cast<int64_t>(height) != display_.height) {
    Log("screen: duplication size %ux%u differs from desktop %dx%d (rotated?)", width, height,
        static_cast<int>(display_.width), static_cast<int>(display_.height));
  }
  modeFormat_ = desc.ModeDesc.Format;
  if (refusedFormat_ != DXGI_FORMAT_UNKNOWN) {
    if (modeFormat_ == refusedModeFormat_) {
      Log("screen: desktop images come as %s (%u), not B8G8R8A8", FormatName(refusedFormat_),
          static_cast<unsigned>(refusedFormat_));
      return FailSetUp(DXGI_ERROR_UNSUPPORTED);
    }
    refusedFormat_ = DXGI_FORMAT_UNKNOWN;
  }
  quarterTurns_ = QuarterTurns(desc.Rotation);

  // The staging texture takes the image as the system hands it over: unrotated. A frame of
  // another size makes a new one (FrameFits).
  const bool sideways = quarterTurns_ % 2 == 1;
  if (!MakeStaging(sideways ? height : width, sideways ? width : height)) return FailSetUp(E_OUTOFMEMORY);

  failedSetUps_ = 0;
  DuplicationResult result;
  result.kind = DuplicationResult::Ok;
  return result;
}

// The frame's own description decides: an image in a format the staging texture cannot take
// drops the duplication, and one of another size gets a staging texture of its size, since
// CopyResource between textures of unequal size copies nothing.
bool Win32ScreenDevice::FrameFits(ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC desc = {};
  texture->GetDesc(&desc);
  if (!CopyableFormat(desc.Format)) {
    Log("screen: desktop image format %s (%u) cannot be copied, setting up again", FormatName(desc.Format),
        static_cast<unsigned>(desc.Format));
    refusedFormat_ = desc.Format;
    refusedModeFormat_ = modeFormat_;
    return false;
  }
  if (desc.Width == stagingWidth_ && desc.Height == stagingHeight_ && staging_) return true;
  Log("screen: desktop image %ux%u, staging texture made to match", desc.Width, desc.Height);
  return MakeStaging(desc.Width, desc.Height);
}

AcquireResult Win32ScreenDevice::AcquireFrame(int32_t timeoutMs) {
  AcquireResult result;
  if (!duplication_) {
    result.kind = AcquireResult::Lost;
    result.code = static_cast<uint32_t>(E_POINTER);
    return result;
  }
  DXGI_OUTDUPL_FRAME_INFO info = {};
  ComRef<IDXGIResource> resource;
  const HRESULT hr =
      duplication_->AcquireNextFrame(static_cast<UINT>(std::max<int32_t>(timeoutMs, 0)), &info, resource.Put());
  if (hr == DXGI_ERROR_WAIT_TIMEOUT) {
    result.kind = AcquireResult::TimedOut;
    return result;
  }
  if (FAILED(hr)) {
    // Access lost or a mode change: this duplication delivers nothing more. A removed or reset
    // device delivers nothing more either.
    if (DeviceGone(hr)) renewDevice_ = true;
    resource.Reset();
    duplication_.Reset();
    result.kind = AcquireResult::Lost;
    result.code = static_cast<uint32_t>(hr);
    return result;
  }

  result.kind = AcquireResult::Acquired;
  // A frame with a zero present time carries only pointer news; its resource holds no new
  // desktop image.
  if (info.LastPresentTime.QuadPart != 0 && resource) {
    ComRef<ID3D11Texture2D> texture;
    if (SUCCEEDED(resource->QueryInterface(__uuidof(ID3D11Texture2D), texture.PutVoid())) && texture) {
      if (!FrameFits(texture.Get())) {
        texture.Reset();
        resource.Reset();
        duplication_->ReleaseFrame();
        duplication_.Reset();
        result.kind = AcquireResult::Lost;
        result.code = static_cast<uint32_t>(DXGI_ERROR_UNSUPPORTED);
        return result;
      }
      if (staging_) {
        context_->CopyResource(staging_.Get(), texture.Get());
        result.newImage = true;
        result.presentTime = RawCounterToSeconds(info.LastPresentTime.QuadPart);
      }
    }
  }
  if (info.LastMouseUpdateTime.QuadPart != 0) result.pointerMoved = true;
  duplication_->ReleaseFrame();
  return result;
}

bool Win32ScreenDevice::CopyImageToCanvas() {
  uint8_t* pixels = canvas_.Pixels();
  if (!HasImageCopy() || !pixels) return false;
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  const HRESULT hr = context_->Map(staging_.Get(), 0, D3D11_MAP_READ, 0, &mapped);
  if (FAILED(hr)) {
    if (DeviceGone(hr)) renewDevice_ = true;
    return false;
  }
  if (!mapped.pData) {
    context_->Unmap(staging_.Get(), 0);
    return false;
  }
  // The mapped rows are RowPitch apart, which may exceed the width (alignment). The canvas has
  // the display's orientation: the unrotated image is turned into it, clipped to the overlap.
  CopyBgraRotated(static_cast<const uint8_t*>(mapped.pData), mapped.RowPitch, static_cast<int32_t>(stagingWidth_),
                  static_cast<int32_t>(stagingHeight_), quarterTurns_, pixels, canvas_.Width(), canvas_.Height());
  context_->Unmap(staging_.Get(), 0);
  return true;
}

BlitResult Win32ScreenDevice::Blit() {
  BlitResult result;
  if (!canvas_.Dc()) return result;
  HDC screen = GetDC(nullptr);
  if (!screen) {
    result.code = GetLastError();
    return result;
  }
  // SRCCOPY alone: CAPTUREBLT makes the system hide and redraw the user's own cursor for every
  // copy, so it blinks at the capture rate, and with desktop composition the screen's DC is
  // the composed desktop, layered windows included.
  if (calls_.bitBlt(canvas_.Dc(), 0, 0, canvas_.Width(), canvas_.Height(), screen, display_.left, display_.top,
                    SRCCOPY)) {
    result.kind = BlitResult::Ok;
  } else {
    result.code = GetLastError();
  }
  ReleaseDC(nullptr, screen);
  return result;
}

void Win32ScreenDevice::DrawCursor() {
  CURSORINFO info = {};
  info.cbSize = kCursorInfoSize;
  if (!calls_.getCursorInfo(&info) || (info.flags & CURSOR_SHOWING) == 0 || !info.hCursor) return;
  if (info.hCursor != cachedCursor_) {
    ICONINFO icon = {};
    if (calls_.getIconInfo(info.hCursor, &icon)) {
      hotSpotX_ = icon.xHotspot;
      hotSpotY_ = icon.yHotspot;
      if (icon.hbmMask) DeleteObject(icon.hbmMask);
      if (icon.hbmColor) DeleteObject(icon.hbmColor);
    }
    // A cursor whose hot spot cannot be read keeps the last one known; it is not asked again.
    cachedCursor_ = info.hCursor;
  }
  if (!canvas_.Dc()) return;
  const int x = static_cast<int>(info.ptScreenPos.x - static_cast<LONG>(hotSpotX_) - display_.left);
  const int y = static_cast<int>(info.ptScreenPos.y - static_cast<LONG>(hotSpotY_) - display_.top);
  calls_.drawIconEx(canvas_.Dc(), x, y, info.hCursor, 0, 0, 0, nullptr, DI_NORMAL);
}

void Win32ScreenDevice::FinishCanvas() {
  DrawCursor();
  // GDI batches drawing per thread; the pixels are read straight from the DIB next.
  GdiFlush();
}

}  // namespace

ScreenSystemCalls SystemScreenCalls() {
  ScreenSystemCalls calls;
  calls.createDevice = &D3D11CreateDevice;
  calls.getCursorInfo = &GetCursorInfo;
  calls.getIconInfo = &GetIconInfo;
  calls.drawIconEx = &DrawIconEx;
  calls.bitBlt = &BitBlt;
  calls.createFactory = &CreateDXGIFactory1;
  return calls;
}

std::unique_ptr<ScreenDevice> CreateWin32ScreenDevice(const DisplayTarget& display, const ScreenSystemCalls& calls) {
  return std::make_unique<Win32ScreenDevice>(display, calls);
}

std::unique_ptr<ScreenDevice> CreateScreenDevice(const DisplayTarget& display) {
  return CreateWin32ScreenDevice(display, SystemScreenCalls());
}
