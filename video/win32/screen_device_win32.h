// The Windows screen device: DXGI desktop duplication on a Direct3D 11 device, GDI BitBlt as
// the plain path, and the cursor drawn with GDI. The system entry points come from a table
// (ScreenSystemCalls), so that tests can hand the device scripted objects.
#pragma once

#include <memory>

#include "video/display_list.h"
#include "video/screen_device.h"
#include "video/win32/screen_system_calls_win32.h"

std::unique_ptr<ScreenDevice> CreateWin32ScreenDevice(const DisplayTarget& display, const ScreenSystemCalls& calls);
