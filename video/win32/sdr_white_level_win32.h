// The brightness at which an HDR output shows SDR content (Windows' "SDR content brightness"),
// as the scRGB value of SDR white. DISPLAYCONFIG_SDR_WHITE_LEVEL's SDRWhiteLevel is "a
// multiplier of 80 nits, multiplied by 1000" (its documentation): 1000 is 80 nits, scRGB 1.0;
// 2500 is 200 nits, scRGB 2.5.
#pragma once

#include <windows.h>

#include "video/win32/screen_system_calls_win32.h"

// The output is named by its GDI device name (DXGI_OUTPUT_DESC's DeviceName, "\\.\DISPLAY1"),
// found among the active paths' sources; the level is asked of that path's target. The
// system's code (ERROR_SUCCESS when white was set; ERROR_NOT_FOUND when no active path shows
// the output).
LONG ReadSdrWhite(const ScreenSystemCalls& calls, const wchar_t* gdiDeviceName, float& white);
