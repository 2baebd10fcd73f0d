#include "video/win32/screen_system_calls_win32.h"

#include "video/win32/left_out_window_win32.h"

ScreenSystemCalls SystemScreenCalls() {
  ScreenSystemCalls calls;
  calls.createDevice = &D3D11CreateDevice;
  calls.getCursorInfo = &GetCursorInfo;
  calls.getIconInfo = &GetIconInfo;
  calls.drawIconEx = &DrawIconEx;
  calls.bitBlt = &BitBlt;
  calls.createFactory = &CreateDXGIFactory1;
  calls.getDisplayConfigBufferSizes = &GetDisplayConfigBufferSizes;
  calls.queryDisplayConfig = &QueryDisplayConfig;
  calls.displayConfigGetDeviceInfo = &DisplayConfigGetDeviceInfo;
  calls.leftOutWindowRect = &LeftOutWindowRect;
  return calls;
}
