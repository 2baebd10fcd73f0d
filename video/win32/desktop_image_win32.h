// What the duplicated desktop image's description means for copying it: whether a result says
// the Direct3D device is gone, whether a format can be copied into the 8-bit staging texture,
// and how far the image must be turned to show as the desktop does.
#pragma once

#include <windows.h>
#include <dxgi1_2.h>

#include <cstdint>

// A device that was removed or reset stays so: nothing made on it works again.
bool DeviceGone(HRESULT hr);

// The formats the staging texture takes: 8-bit BGRA (the sRGB view of the same bytes copies as
// is) and the half floats of an HDR desktop, which DuplicateOutput1 hands over when asked and
// DuplicateOutput has been seen to hand over although documented to convert to BGRA. Others
// (R10G10B10A2 frames have come from a duplication on a Radeon RX 570, HyperionScreenCap pull
// request 61) are refused.
bool CopyableFormat(DXGI_FORMAT format);
// The staging texture's format for frames of a copyable format.
DXGI_FORMAT StagingFormat(DXGI_FORMAT frameFormat);
// The name of the formats an HDR desktop is known to use, for log lines.
const char* FormatName(DXGI_FORMAT format);

// The desktop image comes in the panel's own orientation: "if the desktop is set to 768x1024
// at 90 degrees rotation, AcquireNextFrame returns a 1024x768 surface" (desktop duplication
// API documentation). The mode in the duplication's description is the desktop's, as shown.
// ROTATE90 means the image is shown turned a quarter clockwise, as other capture code that
// turns duplicated images takes it. The turns clockwise, 0 to 3.
int32_t QuarterTurns(DXGI_MODE_ROTATION rotation);
