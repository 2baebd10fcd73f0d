// The display list, built fresh on every call from the system's outputs. Both views have the
// same entries in the same order with the same ids. Stateless; callable on any thread.
#pragma once

#include <vector>

#include "video/display_info.h"

#ifdef _WIN32
#include <dxgi.h>
#include <wrl/client.h>
#endif

// One entry of the capture view: the plain fields plus what capture needs to reach the output.
struct DisplayTarget : DisplayInfo {
#ifdef _WIN32
  // Counted references; both null only in the whole-virtual-screen entry, which capture
  // takes as a reason to use GDI.
  Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
  Microsoft::WRL::ComPtr<IDXGIOutput> output;
#endif
};

// Possibly empty (no graphics interface, no X display).
std::vector<DisplayTarget> EnumerateDisplays();

// The same list without the references.
std::vector<DisplayInfo> ListDisplays();
