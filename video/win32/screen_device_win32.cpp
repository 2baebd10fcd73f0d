#include "video/win32/screen_device_win32.h"

#include <dxgi1_5.h>

#include <algorithm>
#include <vector>

#include "base/clock.h"
#include "base/com_ref_win32.h"
#include "base/log.h"
#include "base/repeat_log.h"
#include "video/win32/changed_area_win32.h"
#include "video/win32/cursor_gdi_win32.h"
#include "video/win32/desktop_image_win32.h"
#include "video/win32/device_renewal_win32.h"
#include "video/win32/duplicated_pointer_win32.h"
#include "video/win32/frame_canvas_win32.h"
#include "video/win32/screen_blit_win32.h"
#include "video/win32/sdr_white_level_win32.h"
#include "video/win32/staging_texture_win32.h"

namespace {

// The oldest image kept while frames change only the program's own window.
constexpr double kLeftOutImageAgeSeconds = 1.0;

class Win32ScreenDevice : public ScreenDevice {
 public:
  Win32ScreenDevice(const DisplayTarget& display, const ScreenSystemCalls& calls)
      : display_(display), calls_(calls), renewal_(display, calls.createFactory), cursor_(calls) {}
  ~Win32ScreenDevice() override {
    ReleaseDevice();
    renewal_.ReleaseOutput();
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
  BlitResult Blit() override { return BlitDisplay(calls_, canvas_, display_); }
  void FinishCanvas() override;

 private:
  DuplicationResult FailSetUp(HRESULT hr) {
    // A half-made duplication (no staging texture) must not be acquired from.
    duplication_.Reset();
    renewal_.SetUpFailed(hr);
    DuplicationResult result;
    // Not implemented is for good: DuplicateOutput fails so where the system has no desktop
    // duplication ("fails with E_NOTIMPL" on Windows 7 with the Platform Update, DuplicateOutput
    // documentation; Wine's stub does the same). Every other refusal may pass: even
    // DXGI_ERROR_UNSUPPORTED, after which the documentation says to try again after a desktop
    // switch or mode change.
    result.kind = hr == E_NOTIMPL ? DuplicationResult::Unsupported : DuplicationResult::Failed;
    result.code = static_cast<uint32_t>(hr);
    return result;
  }
  DuplicationResult SetUp();
  bool RenewDeviceIfLost();
  void ReleaseDevice() {
    // The duplication and the staging texture belong to the device: they go before it.
    duplication_.Reset();
    context_.Reset();
    staging_.Reset();
    device_.Reset();
  }
  HRESULT Duplicate(IDXGIOutput1* output1, const char** call);
  bool MakeStaging(UINT width, UINT height, DXGI_FORMAT format);
  bool FrameFits(ID3D11Texture2D* texture);
  bool OnlyLeftOutWindowChanged(const DXGI_OUTDUPL_FRAME_INFO& info);

  const DisplayTarget display_;
  const ScreenSystemCalls calls_;
  FrameCanvas canvas_;
  DeviceRenewal renewal_;
  // Set-ups are retried four times a second while they fail; the log gets each failure once.
  RepeatLog setUpLog_;
  int32_t quarterTurns_ = 0;
  // A desktop image in a format that cannot be copied makes set-ups fail while the desktop's
  // mode format stays the one it was then (HDR still on).
  DXGI_FORMAT refusedFormat_ = DXGI_FORMAT_UNKNOWN;
  DXGI_FORMAT refusedModeFormat_ = DXGI_FORMAT_UNKNOWN;
  DXGI_FORMAT modeFormat_ = DXGI_FORMAT_UNKNOWN;
  // DuplicateOutput1 refused where DuplicateOutput works: the rest of the run uses the latter.
  bool duplicateOutput1Refused_ = false;
  // The last set-up's duplication was refused with DXGI_ERROR_UNSUPPORTED.
  bool duplicationUnsupported_ = false;

  SdrWhiteMapping sdrWhite_;

  ComRef<ID3D11Device> device_;
  ComRef<ID3D11DeviceContext> context_;
  ComRef<IDXGIOutputDuplication> duplication_;
  StagingTexture staging_;
  double imageCopiedAt_ = -kLeftOutImageAgeSeconds;  // MonotonicSeconds of the last copy
  std::vector<uint8_t> frameRects_;
  // The pointer from the duplication's reports while there is one; GDI's cursor otherwise.
  DuplicatedPointer pointer_;
  GdiCursor cursor_;
};

// The old device goes with everything made on it before the display is looked up again.
bool Win32ScreenDevice::RenewDeviceIfLost() {
  if (!renewal_.Due(device_.Get())) return true;
  if (device_) Log("screen: starting again on a new Direct3D device");
  ReleaseDevice();
  return renewal_.FindOutputAgain(setUpLog_);
}

// DuplicateOutput1 where the output offers it, asking for half floats as well as 8-bit BGRA.
// An HDR desktop then comes in its own linear scRGB, mapped to SDR here at the output's SDR
// white level: converted to BGRA by the system instead ("DuplicateOutput ... always converts
// the fullscreen surface to a 32-bit BGRA format", DuplicateOutput1 documentation), everything
// above about 40 % linear brightness is clipped to white. An SDR desktop still comes as BGRA.
// A process whose DPI awareness a compatibility override changed gets DXGI_ERROR_UNSUPPORTED
// from DuplicateOutput1 (HyperionScreenCap pull request 61) while DuplicateOutput works.
HRESULT Win32ScreenDevice::Duplicate(IDXGIOutput1* output1, const char** call) {
  ComRef<IDXGIOutput5> output5;
  if (!duplicateOutput1Refused_ && SUCCEEDED(output1->QueryInterface(__uuidof(IDXGIOutput5), output5.PutVoid())) &&
      output5) {
    *call = "DuplicateOutput1";
    const DXGI_FORMAT formats[] = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM};
    const HRESULT hr = output5->DuplicateOutput1(device_.Get(), 0, 2, formats, duplication_.Put());
    if (hr != DXGI_ERROR_UNSUPPORTED) return hr;
    const HRESULT plain = output1->DuplicateOutput(device_.Get(), duplication_.Put());
    if (FAILED(plain)) return hr;
    Log("screen: desktop duplication for HDR was refused; the plain one is used, and an HDR desktop comes "
        "clipped (DuplicateOutput1 0x%08lx)",
        static_cast<unsigned long>(hr));
    duplicateOutput1Refused_ = true;
    return plain;
  }
  *call = "DuplicateOutput";
  return output1->DuplicateOutput(device_.Get(), duplication_.Put());
}

bool Win32ScreenDevice::MakeStaging(UINT width, UINT height, DXGI_FORMAT format) {
  const HRESULT hr = staging_.Make(device_.Get(), width, height, format);
  renewal_.Note(hr);
  return SUCCEEDED(hr);
}

DuplicationResult Win32ScreenDevice::SetUpDuplication() {
  DuplicationResult result = SetUp();
  if (result.kind == DuplicationResult::Failed && duplicationUnsupported_ && renewal_.MoveToLowPowerAdapter()) {
    ReleaseDevice();
    result = SetUp();
  }
  return result;
}

DuplicationResult Win32ScreenDevice::SetUp() {
  duplication_.Reset();
  duplicationUnsupported_ = false;
  if (!display_.output) return FailSetUp(E_POINTER);
  if (!RenewDeviceIfLost() || !renewal_.Output()) return FailSetUp(DXGI_ERROR_NOT_FOUND);

  // One device serves every set-up of the run: re-creating the duplication after a loss
  // (a mode change, a secure desktop) needs no new device.
  if (!device_) {
    context_.Reset();
    const HRESULT hr =
        calls_.createDevice(renewal_.Adapter(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                            nullptr, 0, D3D11_SDK_VERSION, device_.Put(), nullptr, context_.Put());
    if (FAILED(hr) || !device_ || !context_) {
      setUpLog_.Write(MonotonicSeconds(),
                      "screen: no Direct3D device for desktop duplication (D3D11CreateDevice 0x%08lx)",
                      static_cast<unsigned long>(hr));
      device_.Reset();
      context_.Reset();
      return FailSetUp(FAILED(hr) ? hr : E_POINTER);
    }
  }

  ComRef<IDXGIOutput1> output1;
  HRESULT hr = renewal_.Output()->QueryInterface(__uuidof(IDXGIOutput1), output1.PutVoid());
  if (FAILED(hr) || !output1) return FailSetUp(FAILED(hr) ? hr : E_NOINTERFACE);

  const char* call = "DuplicateOutput";
  hr = Duplicate(output1.Get(), &call);
  duplicationUnsupported_ = hr == DXGI_ERROR_UNSUPPORTED;
  if (FAILED(hr) || !duplication_) {
    setUpLog_.Write(MonotonicSeconds(), "screen: desktop duplication could not start (%s 0x%08lx)", call,
                    static_cast<unsigned long>(hr));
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
      setUpLog_.Write(MonotonicSeconds(), "screen: desktop images come as %s (%u), not B8G8R8A8",
                      FormatName(refusedFormat_), static_cast<unsigned>(refusedFormat_));
      return FailSetUp(DXGI_ERROR_UNSUPPORTED);
    }
    refusedFormat_ = DXGI_FORMAT_UNKNOWN;
  }
  quarterTurns_ = QuarterTurns(desc.Rotation);

  // The staging texture takes the image as the system hands it over: unrotated, in the
  // desktop's format where it can. A frame of another size or format makes a new one
  // (FrameFits).
  const bool sideways = quarterTurns_ % 2 == 1;
  if (!MakeStaging(sideways ? height : width, sideways ? width : height, StagingFormat(modeFormat_))) {
    return FailSetUp(E_OUTOFMEMORY);
  }
  // An HDR desktop's SDR white level is read anew for each duplication, and the pointer's place
  // is taken from its reports.
  sdrWhite_.Restart();
  pointer_.Restart();

  renewal_.SetUpSucceeded();
  setUpLog_.End();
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
  const DXGI_FORMAT format = StagingFormat(desc.Format);
  if (staging_.Fits(desc.Width, desc.Height, format)) return true;
  Log("screen: desktop image %ux%u %s, staging texture made to match", desc.Width, desc.Height,
      FormatName(desc.Format));
  return MakeStaging(desc.Width, desc.Height, format);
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
    renewal_.Note(hr);
    resource.Reset();
    duplication_.Reset();
    result.kind = AcquireResult::Lost;
    result.code = static_cast<uint32_t>(hr);
    return result;
  }

  result.kind = AcquireResult::Acquired;
  // A frame with a zero present time carries only pointer news; its resource holds no new
  // desktop image. Nor does one that only the program's own window changed.
  if (info.LastPresentTime.QuadPart != 0 && resource && !OnlyLeftOutWindowChanged(info)) {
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
        imageCopiedAt_ = MonotonicSeconds();
        result.newImage = true;
        result.presentTime = RawCounterToSeconds(info.LastPresentTime.QuadPart);
      }
    }
  }
  if (info.LastMouseUpdateTime.QuadPart != 0) {
    result.pointerMoved = true;
    pointer_.Take(duplication_.Get(), info);
  }
  duplication_->ReleaseFrame();
  return result;
}

// The window is out of the picture, so its redrawing (the meters, twenty times a second while
// sound plays) changes nothing the phone sees. What lies under it may change unseen in such a
// frame, so the image is taken all the same once it is a second old. The frame's rectangles
// are those of the unrotated image: on a rotated display every frame counts.
bool Win32ScreenDevice::OnlyLeftOutWindowChanged(const DXGI_OUTDUPL_FRAME_INFO& info) {
  RECT window = {};
  if (!calls_.leftOutWindowRect || quarterTurns_ != 0 || !calls_.leftOutWindowRect(&window)) return false;
  if (MonotonicSeconds() - imageCopiedAt_ >= kLeftOutImageAgeSeconds) return false;
  OffsetRect(&window, -display_.left, -display_.top);
  return ChangedOnlyWithin(duplication_.Get(), info, window, frameRects_);
}

bool Win32ScreenDevice::CopyImageToCanvas() {
  if (!HasImageCopy() || !canvas_.Pixels()) return false;
  if (staging_.Format() == DXGI_FORMAT_R16G16B16A16_FLOAT) sdrWhite_.Refresh(calls_, renewal_.Output());
  const HRESULT hr = staging_.CopyToCanvas(context_.Get(), quarterTurns_, sdrWhite_.Converter(), canvas_);
  renewal_.Note(hr);
  return SUCCEEDED(hr);
}

void Win32ScreenDevice::FinishCanvas() {
  // GDI batches drawing per thread; the pixels are read (and the duplication's pointer drawn)
  // straight in the DIB.
  if (duplication_ && pointer_.Known()) {
    GdiFlush();
    pointer_.Draw(canvas_.Pixels(), canvas_.Width(), canvas_.Height());
    return;
  }
  cursor_.Draw(canvas_.Dc(), display_.left, display_.top);
  GdiFlush();
}

}  // namespace

std::unique_ptr<ScreenDevice> CreateWin32ScreenDevice(const DisplayTarget& display, const ScreenSystemCalls& calls) {
  return std::make_unique<Win32ScreenDevice>(display, calls);
}

std::unique_ptr<ScreenDevice> CreateScreenDevice(const DisplayTarget& display) {
  return CreateWin32ScreenDevice(display, SystemScreenCalls());
}
