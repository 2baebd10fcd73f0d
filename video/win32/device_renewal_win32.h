// When a screen-capture run gives up its Direct3D device, and the display's adapter and output
// it looks up again then. After DXGI_ERROR_DEVICE_REMOVED or _RESET, a removal reason, or a long
// run of failed set-ups, nothing more is asked of the old device: it goes with everything made
// on it, and the display is looked up again from a fresh factory, since its adapter may be gone
// too.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include "base/com_ref_win32.h"
#include "base/display_info.h"
#include "base/repeat_log.h"
#include "video/display_list.h"
#include "video/win32/desktop_image_win32.h"
#include "video/win32/display_output_find_win32.h"

class DeviceRenewal {
 public:
  // The display's own adapter and output serve until a lost device makes the run look again.
  DeviceRenewal(const DisplayTarget& display, CreateDxgiFactoryCall createFactory);

  IDXGIAdapter1* Adapter() const { return adapter_.Get(); }
  IDXGIOutput* Output() const { return output_.Get(); }
  void ReleaseOutput() {
    output_.Reset();
    adapter_.Reset();
  }

  // A result of a call on the device or on what was made on it: a removed or reset device is
  // given up before the next set-up.
  void Note(HRESULT hr) {
    if (DeviceGone(hr)) renewDevice_ = true;
  }
  // A secure desktop (the lock screen, a password prompt) refuses duplication with
  // E_ACCESSDENIED for as long as it shows ("only an application that runs at LOCAL_SYSTEM can
  // access the secure desktop", DuplicateOutput documentation): the device is not at fault, and
  // a new one would be refused the same, so such a failure does not count towards one.
  void SetUpFailed(HRESULT hr) {
    Note(hr);
    if (hr != E_ACCESSDENIED) ++failedSetUps_;
  }
  void SetUpSucceeded() { failedSetUps_ = 0; }

  // Whether the device (null before the first) must go before the next set-up; a device that
  // names a removal reason is logged.
  bool Due(ID3D11Device* device);
  // After everything made on the old device was released: the display's output from a fresh
  // factory. False (and written to log) while no output shows the display; every set-up looks
  // again until one does, and the old adapter is not used.
  bool FindOutputAgain(RepeatLog& log);

  // Duplication was refused with DXGI_ERROR_UNSUPPORTED. On a hybrid laptop whose program runs
  // on the discrete GPU, the laptop's panel cannot be duplicated through it ("DuplicateOutput
  // will fail with DXGI_ERROR_UNSUPPORTED", Microsoft KB 3019314); the integrated GPU, first in
  // the order of least power, shows the same display and can. True when the display was found
  // on another adapter in that order, which the run then keeps (and looks in again after a lost
  // device): the caller releases the old device and sets up again. Tried once per run.
  bool MoveToLowPowerAdapter();

 private:
  const DisplayInfo display_;
  const CreateDxgiFactoryCall createFactory_;
  ComRef<IDXGIAdapter1> adapter_;
  ComRef<IDXGIOutput> output_;
  bool renewDevice_ = false;
  int failedSetUps_ = 0;
  AdapterOrder order_ = AdapterOrder::System;
  bool lowPowerTried_ = false;
};
