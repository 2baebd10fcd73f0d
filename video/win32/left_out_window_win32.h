// The program's own window, which the system keeps out of the captured picture
// (WDA_EXCLUDEFROMCAPTURE) yet whose redrawing desktop duplication still reports as changes of
// the desktop ("frames containing updates from excluded windows", Win32CaptureSample issue 83).
// The screen device sets aside frames that changed nothing else.
#pragma once

#include <windows.h>

// Set on the main thread once the window is out of the picture; read by the capture thread.
void SetWindowLeftOutOfCapture(HWND window);
// Its rectangle on the desktop; FALSE while none is set or it is hidden or minimised.
BOOL WINAPI LeftOutWindowRect(RECT* rect);
