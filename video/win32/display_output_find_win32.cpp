#include "video/win32/display_output_find_win32.h"

#include <dxgi1_6.h>

#include <utility>

namespace {

HRESULT EnumAdapter(IDXGIFactory1* factory, IDXGIFactory6* factory6, UINT index, IDXGIAdapter1** adapter) {
  if (!factory6) return factory->EnumAdapters1(index, adapter);
  return factory6->EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_MINIMUM_POWER, __uuidof(IDXGIAdapter1),
                                              reinterpret_cast<void**>(adapter));
}

}  // namespace

bool FindDisplayOutput(CreateDxgiFactoryCall createFactory, const DisplayInfo& display, DisplayOutput& found,
                       AdapterOrder order) {
  ComRef<IDXGIFactory1> factory;
  if (!createFactory || FAILED(createFactory(__uuidof(IDXGIFactory1), factory.PutVoid())) || !factory) return false;
  ComRef<IDXGIFactory6> factory6;
  if (order == AdapterOrder::MinimumPower &&
      (FAILED(factory->QueryInterface(__uuidof(IDXGIFactory6), factory6.PutVoid())) || !factory6)) {
    return false;
  }
  for (UINT a = 0;; ++a) {
    ComRef<IDXGIAdapter1> adapter;
    if (FAILED(EnumAdapter(factory.Get(), factory6.Get(), a, adapter.Put())) || !adapter) return false;
    for (UINT o = 0;; ++o) {
      ComRef<IDXGIOutput> output;
      if (FAILED(adapter->EnumOutputs(o, output.Put())) || !output) break;
      DXGI_OUTPUT_DESC desc = {};
      if (FAILED(output->GetDesc(&desc)) || !desc.AttachedToDesktop) continue;
      const RECT& r = desc.DesktopCoordinates;
      if (r.left == display.left && r.top == display.top && r.right - r.left == display.width &&
          r.bottom - r.top == display.height) {
        found.adapter = std::move(adapter);
        found.output = std::move(output);
        return true;
      }
    }
  }
}
