// The scripted pointer of the Windows screen device: the cursor's information, its hot spot and
// the drawing of it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "tests/video/win32/scripted_screen_script_win32.h"

namespace scripted_dxgi {

inline BOOL WINAPI ScriptedGetCursorInfo(PCURSORINFO info) {
  Record("GetCursorInfo");
  S().cursorInfoSize = info->cbSize;
  if (!S().cursorInfo) return FALSE;
  info->flags = S().cursorFlags;
  info->hCursor = S().cursor;
  info->ptScreenPos = S().pointer;
  return TRUE;
}

// Like the system's, each successful answer hands over two bitmaps the caller must delete.
inline BOOL WINAPI ScriptedGetIconInfo(HICON, PICONINFO info) {
  Record("GetIconInfo");
  if (!S().iconInfo) return FALSE;
  *info = {};
  info->fIcon = FALSE;
  info->xHotspot = S().hotSpotX;
  info->yHotspot = S().hotSpotY;
  info->hbmMask = CreateBitmap(32, 64, 1, 1, nullptr);
  info->hbmColor = CreateBitmap(32, 32, 1, 32, nullptr);
  S().iconBitmaps.push_back(info->hbmMask);
  S().iconBitmaps.push_back(info->hbmColor);
  return TRUE;
}

inline BOOL WINAPI ScriptedDrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step,
                                      HBRUSH brush, UINT flags) {
  Record("DrawIconEx");
  S().draws.push_back({dc, x, y, icon, width, height, step, brush, flags});
  return TRUE;
}

inline HCURSOR FakeCursor(uintptr_t value) { return reinterpret_cast<HCURSOR>(value); }

}  // namespace scripted_dxgi
