#include "video/win32/cursor_gdi_win32.h"

namespace {

// GetCursorInfo reads the structure only when cbSize names the 64-bit layout.
constexpr DWORD kCursorInfoSize = 24;
static_assert(sizeof(CURSORINFO) == kCursorInfoSize, "CURSORINFO is 24 bytes");

}  // namespace

void GdiCursor::Draw(HDC canvas, int32_t left, int32_t top) {
  CURSORINFO info = {};
  info.cbSize = kCursorInfoSize;
  if (!calls_.getCursorInfo(&info) || (info.flags & CURSOR_SHOWING) == 0 || !info.hCursor) return;
  if (info.hCursor != cachedCursor_) {
    ICONINFO icon = {};
    if (calls_.getIconInfo(info.hCursor, &icon)) {
      hotSpotX_ = icon.xHotspot;
      hotSpotY_ = icon.yHotspot;
      if (icon.hbmMask) DeleteObject(icon.hbmMask);
      if (icon.hbmColor) DeleteObject(icon.hbmColor);
    }
    // A cursor whose hot spot cannot be read keeps the last one known; it is not asked again.
    cachedCursor_ = info.hCursor;
  }
  if (!canvas) return;
  const int x = static_cast<int>(info.ptScreenPos.x - static_cast<LONG>(hotSpotX_) - left);
  const int y = static_cast<int>(info.ptScreenPos.y - static_cast<LONG>(hotSpotY_) - top);
  calls_.drawIconEx(canvas, x, y, info.hCursor, 0, 0, 0, nullptr, DI_NORMAL);
}
