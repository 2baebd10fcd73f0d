// The system entry points of the Windows screen device that start a chain of COM objects, read
// the pointer or copy from the screen, taken from a table so that tests can hand the device
// scripted DXGI and Direct3D objects, a scripted pointer and a watched copy; everything else
// is called on the objects those entry points return.
#pragma once

#include <windows.h>
#include <d3d11.h>

#include "video/win32/display_output_find_win32.h"

struct ScreenSystemCalls {
  PFN_D3D11_CREATE_DEVICE createDevice = nullptr;
  // A fresh adapter list after the Direct3D device was lost.
  CreateDxgiFactoryCall createFactory = nullptr;
  BOOL(WINAPI* getCursorInfo)(PCURSORINFO info) = nullptr;
  BOOL(WINAPI* getIconInfo)(HICON icon, PICONINFO info) = nullptr;
  BOOL(WINAPI* drawIconEx)
  (HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH brush, UINT flags) = nullptr;
  BOOL(WINAPI* bitBlt)
  (HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) = nullptr;
  // The display configuration, for the SDR white level of an HDR output.
  LONG(WINAPI* getDisplayConfigBufferSizes)(UINT32 flags, UINT32* paths, UINT32* modes) = nullptr;
  LONG(WINAPI* queryDisplayConfig)
  (UINT32 flags, UINT32* pathCount, DISPLAYCONFIG_PATH_INFO* paths, UINT32* modeCount, DISPLAYCONFIG_MODE_INFO* modes,
   DISPLAYCONFIG_TOPOLOGY_ID* topology) = nullptr;
  LONG(WINAPI* displayConfigGetDeviceInfo)(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) = nullptr;
  // The program's own window, left out of the picture (left_out_window_win32.h).
  BOOL(WINAPI* leftOutWindowRect)(RECT* rect) = nullptr;
};

// The system's own functions.
ScreenSystemCalls SystemScreenCalls();
