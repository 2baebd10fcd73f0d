#include "window/win32/window_paint_win32.h"

// The window's look (title, cards, status lines, meters, footer) and the take button's
// colours and texts are drawn here; for now both areas are plain white.

void PaintWindow(HDC dc, const RECT& client) { FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))); }

void DrawTakeButton(const DRAWITEMSTRUCT& item, const PhoneStatus& phone) {
  (void)phone;
  FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}
