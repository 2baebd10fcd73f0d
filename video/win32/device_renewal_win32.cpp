#include "video/win32/device_renewal_win32.h"

#include <utility>

#include "base/clock.h"
#include "base/log.h"
#include "video/win32/display_output_win32.h"

namespace {

// Set-ups that may fail in a row on one Direct3D device before the run starts over with a new
// device on a fresh adapter list: a device that a driver update or an adapter change left
// behind need not say so, it only stops working.
constexpr int kSetUpFailuresBeforeNewDevice = 20;

// Two references to one adapter, each from a factory of its own, are told by the adapter's
// LUID; an adapter whose description cannot be read counts as another.
bool SameAdapter(IDXGIAdapter1* a, IDXGIAdapter1* b) {
  DXGI_ADAPTER_DESC1 da = {};
  DXGI_ADAPTER_DESC1 db = {};
  if (!a || !b || FAILED(a->GetDesc1(&da)) || FAILED(b->GetDesc1(&db))) return false;
  return da.AdapterLuid.LowPart == db.AdapterLuid.LowPart && da.AdapterLuid.HighPart == db.AdapterLuid.HighPart;
}

}  // namespace

DeviceRenewal::DeviceRenewal(const DisplayTarget& display, CreateDxgiFactoryCall createFactory)
    : display_(display), createFactory_(createFactory) {
  if (display.output) {
    adapter_.Share(display.output->adapter.Get());
    output_.Share(display.output->output.Get());
  }
}

bool DeviceRenewal::Due(ID3D11Device* device) {
  if (device && !renewDevice_ && failedSetUps_ < kSetUpFailuresBeforeNewDevice) {
    const HRESULT reason = device->GetDeviceRemovedReason();
    if (reason == S_OK) return false;
    Log("screen: Direct3D device removed (0x%08lx)", static_cast<unsigned long>(reason));
    renewDevice_ = true;
  }
  return renewDevice_ || failedSetUps_ >= kSetUpFailuresBeforeNewDevice;
}

bool DeviceRenewal::FindOutputAgain(RepeatLog& log) {
  failedSetUps_ = 0;
  // Until the output is found again, every set-up looks for it: the old adapter is not used.
  renewDevice_ = true;
  DisplayOutput found;
  if (!FindDisplayOutput(createFactory_, display_, found, order_)) {
    log.Write(MonotonicSeconds(), "screen: no output shows the display at (%d,%d) %dx%d",
              static_cast<int>(display_.left), static_cast<int>(display_.top), static_cast<int>(display_.width),
              static_cast<int>(display_.height));
    return false;
  }
  adapter_ = std::move(found.adapter);
  output_ = std::move(found.output);
  renewDevice_ = false;
  return true;
}

bool DeviceRenewal::MoveToLowPowerAdapter() {
  if (lowPowerTried_) return false;
  lowPowerTried_ = true;
  DisplayOutput found;
  if (!FindDisplayOutput(createFactory_, display_, found, AdapterOrder::MinimumPower)) return false;
  if (SameAdapter(found.adapter.Get(), adapter_.Get())) return false;
  Log("screen: duplication unsupported on this adapter; the display is duplicated through the power-saving one");
  adapter_ = std::move(found.adapter);
  output_ = std::move(found.output);
  order_ = AdapterOrder::MinimumPower;
  return true;
}
