#include "video/win32/display_output_find_win32.h"

#include <utility>

bool FindDisplayOutput(CreateDxgiFactoryCall createFactory, const DisplayInfo& display, DisplayOutput& found) {
  ComRef<IDXGIFactory1> factory;
  if (!createFactory || FAILED(createFactory(__uuidof(IDXGIFactory1), factory.PutVoid())) || !factory) return false;
  for (UINT a = 0;; ++a) {
    ComRef<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(a, adapter.Put())) || !adapter) return false;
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
