// Drawing the main window with GDI: the client area into the memory DC of a paint, one level
// meter, and the owner-drawn take button. What to draw is decided by window/paint_decisions.h;
// here it is only drawn. Every GDI object made here is deleted before the call returns.
#pragma once

#include <windows.h>

#include <array>

#include "window/font_table.h"
#include "window/layout.h"
#include "window/paint_decisions.h"
#include "window/palette.h"
#include "window/phone_status.h"

inline COLORREF ColourRef(RgbColour c) { return RGB(c.r, c.g, c.b); }

// What the painter draws with: the fonts and rectangles of the current DPI. Owned by the
// window; the painter only selects the fonts, never deletes them.
struct PaintTools {
  const WindowLayout& layout;
  const std::array<HFONT, kFontCount>& fonts;
  UINT dpi;
};

void PaintWindow(HDC dc, const RECT& client, const WindowPicture& picture, const PaintTools& tools);
void DrawMeter(HDC dc, const RECT& row, float level, const wchar_t* label, const PaintTools& tools);
void DrawTakeButton(const DRAWITEMSTRUCT& item, const PhoneStatus& phone, const PaintTools& tools);
// One text in its rectangle: transparent ground, no '&' prefixes, in the font and colour
// given; a text too long for the rectangle ends in an ellipsis on the rectangle's last line
// rather than run on below it. The DC's previous font is put back.
void DrawLabel(HDC dc, const std::wstring& text, RECT rect, HFONT font, RgbColour colour, UINT flags);
// A solid rounded rectangle with a 1-pixel outline of the same colour.
void FillRoundRect(HDC dc, const RECT& rect, COLORREF colour, int corner);

// The double buffer of WM_PAINT: the whole client area is painted into a memory bitmap and
// copied to the window; only the invalid region reaches the screen.
void PaintBuffered(HWND window, const WindowPicture& picture, const PaintTools& tools);
