// The display list from DXGI: every attached output of every adapter, the primary first.
#include <windows.h>
#include <dxgi.h>

#include <cwchar>
#include <memory>

#include "base/com_ref_win32.h"
#include "base/text.h"
#include "video/display_list.h"
#include "video/display_order.h"
#include "video/win32/display_output_win32.h"

namespace {

// GetMonitorInfoW takes the plain MONITORINFO only when cbSize says so.
constexpr DWORD kMonitorInfoSize = 40;
static_assert(sizeof(MONITORINFO) == kMonitorInfoSize, "MONITORINFO is 40 bytes");

}  // namespace

std::vector<DisplayTarget> EnumerateDisplays() {
  std::vector<DisplayTarget> targets;
  ComRef<IDXGIFactory1> factory;
  if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.PutVoid()))) return targets;

  std::vector<EnumeratedOutput> outputs;
  std::vector<std::shared_ptr<DisplayOutput>> found;
  for (UINT a = 0;; ++a) {
    ComRef<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(a, adapter.Put())) || !adapter) break;
    for (UINT o = 0;; ++o) {
      ComRef<IDXGIOutput> output;
      if (FAILED(adapter->EnumOutputs(o, output.Put())) || !output) break;
      DXGI_OUTPUT_DESC desc = {};
      // An output whose description cannot be read is treated like one that is not shown.
      if (FAILED(output->GetDesc(&desc)) || !desc.AttachedToDesktop) continue;
      EnumeratedOutput e;
      e.adapterIndex = static_cast<int32_t>(a);
      e.outputIndex = static_cast<int32_t>(o);
      e.attached = true;
      e.desktop = {desc.DesktopCoordinates.left, desc.DesktopCoordinates.top, desc.DesktopCoordinates.right,
                   desc.DesktopCoordinates.bottom};
      MONITORINFO info = {};
      info.cbSize = kMonitorInfoSize;
      e.primary = GetMonitorInfoW(desc.Monitor, &info) && (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
      const WCHAR* name = desc.DeviceName;
      e.deviceName = ToUtf8(WideString(name, name + wcsnlen(name, sizeof desc.DeviceName / sizeof name[0])));
      outputs.push_back(e);
      auto handle = std::make_shared<DisplayOutput>();
      handle->adapter.Share(adapter.Get());
      handle->output = std::move(output);
      found.push_back(std::move(handle));
    }
  }

  for (const OrderedDisplay& entry : OrderDisplays(outputs)) {
    DisplayTarget target;
    static_cast<DisplayInfo&>(target) = entry.info;
    target.output = found[entry.source];
    targets.push_back(target);
  }
  if (targets.empty()) {
    // No attached output, yet a desktop exists (a remote session, say): offer it whole.
    const auto whole = WholeScreenEntry(GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                                        GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
    if (whole) {
      DisplayTarget target;
      static_cast<DisplayInfo&>(target) = *whole;
      targets.push_back(target);
    }
  }
  return targets;
}
