// The plain path of the Windows screen device: GDI's copy of the display's rectangle from the
// screen into the canvas.
#pragma once

#include "base/display_info.h"
#include "video/screen_device.h"
#include "video/win32/frame_canvas_win32.h"
#include "video/win32/screen_system_calls_win32.h"

// Blocked with GetLastError's code when the system refuses the copy (a secure desktop) or
// there is no canvas (code 0).
BlitResult BlitDisplay(const ScreenSystemCalls& calls, const FrameCanvas& canvas, const DisplayInfo& display);
