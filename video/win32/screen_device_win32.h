// The Windows screen device: DXGI desktop duplication on a Direct3D 11 device, GDI BitBlt as
// the plain path, and the cursor drawn with GDI. The system entry points that start a chain of
// COM objects, read the pointer or copy from the screen are taken from a table, so that tests
// can hand the device scripted DXGI and Direct3D objects, a scripted pointer and a watched
// copy; everything else is called on the objects those entry points return.
#pragma once

#include <windows.h>
#include <d3d11.h>

#include <memory>

#include "video/display_list.h"
#include "video/screen_device.h"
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
};

// The system's own functions.
ScreenSystemCalls SystemScreenCalls();

std::unique_ptr<ScreenDevice> CreateWin32ScreenDevice(const DisplayTarget& display, const ScreenSystemCalls& calls);
