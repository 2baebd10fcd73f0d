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
  if (!FindDisplayOutput(createFactory_, display_, found)) {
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
