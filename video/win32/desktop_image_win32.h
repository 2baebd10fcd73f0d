// What the duplicated desktop image's description means for copying it: whether a result says
// the Direct3D device is gone, whether a format can be copied into the 8-bit staging texture,
// and how far the image must be turned to show as the desktop does.
#pragma once

#include <windows.h>
#include <dxgi1_2.h>

#include <cstdint>

// A device that was removed or reset stays so: nothing made on it works again.
bool DeviceGone(HRESULT hr);

// The desktop image is documented to be always B8G8R8A8_UNORM, yet with HDR on, a duplication
// made by DuplicateOutput has been seen to hand over R16G16B16A16_FLOAT surfaces, which a copy
// into the 8-bit staging texture cannot take. The sRGB view of the same bytes copies as is.
bool CopyableFormat(DXGI_FORMAT format);
// The name of the formats an HDR desktop is known to use, for log lines.
const char* FormatName(DXGI_FORMAT format);

// The desktop image comes in the panel's own orientation: "if the desktop is set to 768x1024
// at 90 degrees rotation, AcquireNextFrame returns a 1024x768 surface" (desktop duplication
// API documentation). The mode in the duplication's description is the desktop's, as shown.
// ROTATE90 means the image is shown turned a quarter clockwise, as other capture code that
// turns duplicated images takes it. The turns clockwise, 0 to 3.
int32_t QuarterTurns(DXGI_MODE_ROTATION rotation);
