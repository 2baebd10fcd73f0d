// The DXGI objects of one display found again from a fresh factory: after the graphics device
// was removed or reset (a driver update, a GPU reset, an adapter change) the adapter held
// since the start of the run may be gone, and only a new adapter list shows the output again.
#pragma once

#include <windows.h>
#include <dxgi.h>

#include "video/display_list.h"
#include "video/win32/display_output_win32.h"

using CreateDxgiFactoryCall = HRESULT(WINAPI*)(REFIID iid, void** factory);

// The attached output whose desktop rectangle is the display's, with its adapter; false (and
// found left as it was) when the factory cannot be made or no output matches.
bool FindDisplayOutput(CreateDxgiFactoryCall createFactory, const DisplayInfo& display, DisplayOutput& found);
