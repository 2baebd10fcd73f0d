// The DXGI objects of one display found again from a fresh factory: after the graphics device
// was removed or reset (a driver update, a GPU reset, an adapter change) the adapter held
// since the start of the run may be gone, and only a new adapter list shows the output again.
// On a hybrid laptop the list can also be taken in the order of least power, integrated GPU
// first, which is the one that can duplicate the laptop's own panel.
#pragma once

#include <windows.h>
#include <dxgi.h>

#include "video/display_list.h"
#include "video/win32/display_output_win32.h"

using CreateDxgiFactoryCall = HRESULT(WINAPI*)(REFIID iid, void** factory);

enum class AdapterOrder {
  System,        // IDXGIFactory1::EnumAdapters1: the adapter the system prefers for this program first
  MinimumPower,  // IDXGIFactory6::EnumAdapterByGpuPreference with DXGI_GPU_PREFERENCE_MINIMUM_POWER
};

// The attached output whose desktop rectangle is the display's, with its adapter; false (and
// found left as it was) when the factory cannot be made, does not offer the order (IDXGIFactory6
// came with Windows 10 1803) or no output matches.
bool FindDisplayOutput(CreateDxgiFactoryCall createFactory, const DisplayInfo& display, DisplayOutput& found,
                       AdapterOrder order = AdapterOrder::System);
