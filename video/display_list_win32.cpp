// The display list from DXGI: every attached output of every adapter, the primary first.
#include <windows.h>
#include <dxgi.h>

#include "video/display_list.h"
#include "video/display_order.h"

using Microsoft::WRL::ComPtr;

namespace {

// GetMonitorInfoW takes the plain MONITORINFO only when cbSize says so.
constexpr DWORD kMonitorInfoSize = 40;
static_assert(sizeof(MONITORINFO) == kMonitorInfoSize, "MONITORINFO is 40 bytes");

struct FoundOutput {
  ComPtr<IDXGIAdapter1> adapter;
  ComPtr<IDXGIOutput> output;
};

}  // namespace

std::vector<DisplayTarget> EnumerateDisplays() {
  std::vector<DisplayTarget> targets;
  ComPtr<IDXGIFactory1> factory;
  if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(factory.GetAddressOf())))) return targets;

  std::vector<EnumeratedOutput> outputs;
  std::vector<FoundOutput> found;
  for (UINT a = 0;; ++a) {
    ComPtr<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(a, adapter.GetAddressOf())) || !adapter) break;
    for (UINT o = 0;; ++o) {
      ComPtr<IDXGIOutput> output;
      if (FAILED(adapter->EnumOutputs(o, output.GetAddressOf())) || !output) break;
      DXGI_OUTPUT_DESC desc = {};
      // An output whose description cannot be read is treated like one that is not shown.
      if (FAILED(output->GetDesc(&desc)) || !desc.AttachedToDesktop) continue;
      EnumeratedOutput e;
      e.adapterIndex = static_cast<int32_t>(a);
      e.outputIndex = static_cast<int32_t>(o);
      e.attached = true;
      e.desktop = {desc.DesktopCoordinates.left, desc.DesktopCoordinates.top,
                   desc.DesktopCoordinates.right, desc.DesktopCoordinates.bottom};
      MONITORINFO info = {};
      info.cbSize = kMonitorInfoSize;
      e.primary = GetMonitorInfoW(desc.Monitor, &info) && (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
      outputs.push_back(e);
      found.push_back({adapter, output});
    }
  }

  for (const OrderedDisplay& entry : OrderDisplays(outputs)) {
    DisplayTarget target;
    static_cast<DisplayInfo&>(target) = entry.info;
    target.adapter = found[entry.source].adapter;
    target.output = found[entry.source].output;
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
