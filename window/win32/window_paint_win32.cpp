#include "window/win32/window_paint_win32.h"

#include <set>
#include <string>

#include "base/log.h"
#include "window/text_fit.h"

namespace {

RECT Rect(const PixelRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

std::wstring Win(const WideString& text) { return std::wstring(text.begin(), text.end()); }

// Whether the text, drawn with these flags in the DC's font, stays inside the rectangle: as
// wide as it (a word too long for a line widens what DT_CALCRECT reports) and, when wrapped,
// no taller. A single line is only measured across: its row may be lower than the font's line
// height and still show it whole.
bool FitsIn(HDC dc, const std::wstring& text, const RECT& rect, UINT flags) {
  RECT need{rect.left, rect.top, rect.right, rect.top};
  if (DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, DT_CALCRECT | flags) == 0) return true;
  const bool narrow = need.right - need.left <= rect.right - rect.left;
  const bool low = (flags & DT_SINGLELINE) != 0 || need.bottom - need.top <= rect.bottom - rect.top;
  return narrow && low;
}

// A text cut to fit loses words the user may need: said once per text (the painter runs
// twenty times a second), so that the window's tests and a user's log show it.
void SayCut(const std::wstring& text, const RECT& rect) {
  static std::set<std::wstring> said;  // painting runs on the main thread only
  const std::wstring key = text + L"@" + std::to_wstring(rect.right - rect.left);  // each scale once
  if (!said.insert(key).second) return;
  Log("window: a text is cut to fit its %ldx%ld pixels: \"%s\"", static_cast<long>(rect.right - rect.left),
      static_cast<long>(rect.bottom - rect.top), ToUtf8(WideString(text.begin(), text.end())).c_str());
}

void FillEllipse(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  Ellipse(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

void FillSolid(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

}  // namespace

void DrawLabel(HDC dc, const std::wstring& text, RECT rect, HFONT font, RgbColour colour, UINT flags) {
  if (text.empty()) return;
  flags |= DT_NOPREFIX;
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColourRef(colour));
  WideString whole(text.begin(), text.end());
  if ((flags & DT_WORDBREAK) != 0) {
    whole = WrapAtSpaces(whole, [&](const WideString& line) {
      return FitsIn(dc, std::wstring(line.begin(), line.end()), rect, (flags & ~DT_WORDBREAK) | DT_SINGLELINE);
    });
  }
  const WideString fitted = FitWithEllipsis(
      whole, [&](const WideString& t) { return FitsIn(dc, std::wstring(t.begin(), t.end()), rect, flags); });
  if (fitted != whole) SayCut(text, rect);
  const std::wstring shown(fitted.begin(), fitted.end());
  DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &rect, flags);
  SelectObject(dc, oldFont);
}

void FillRoundRect(HDC dc, const RECT& rect, COLORREF colour, int corner) {
  HBRUSH brush = CreateSolidBrush(colour);
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, corner, corner);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

void PaintWindow(HDC dc, const RECT& client, const WindowPicture& picture, const PaintTools& tools) {
  auto s = [&tools](int v) { return ScaleDip(v, tools.dpi); };
  const WindowLayout& l = tools.layout;
  const HFONT title = tools.fonts[kTitleFont];
  const HFONT body = tools.fonts[kBodyFont];
  const HFONT smallFont = tools.fonts[kSmallFont];  // "small" is a macro of the Windows headers
  const HFONT semibold = tools.fonts[kSemiboldFont];

  FillSolid(dc, client, ColourRef(kWhite));
  DrawLabel(dc, L"QUORVEN Link", RECT{s(18), s(14), client.right - s(18), s(52)}, title, kInkColour, DT_SINGLELINE);
  DrawLabel(dc, L"Sends this PC's screen and sound to TESSIVO on your phone, over your own Wi-Fi.",
            RECT{s(18), s(52), client.right - s(18), s(90)}, smallFont, kMutedColour, DT_WORDBREAK);

  for (const PixelRect* card : {&l.statusCard, &l.screenCard, &l.takeCard}) {
    FillRoundRect(dc, Rect(*card), ColourRef(kCardColour), s(12));
  }

  // Status line: the dot carries the state's colour, the text stays in ink.
  const PixelRect& inner = l.statusInner;
  FillEllipse(dc, RECT{inner.left, inner.top + s(4), inner.left + s(10), inner.top + s(14)},
              ColourRef(picture.statusLine.colour));
  DrawLabel(dc, Win(picture.statusLine.text), Rect(l.statusText), semibold, kInkColour, DT_WORDBREAK);
  DrawLabel(dc, Win(picture.secondLine.text), Rect(l.secondLine), smallFont, picture.secondLine.colour, DT_WORDBREAK);

  const PixelRect& screen = l.screenCard;
  DrawLabel(dc, L"Screen", RECT{screen.left + s(12), screen.top + s(15), screen.left + s(70), screen.top + s(36)},
            body, kInkColour, DT_SINGLELINE);

  // The check boxes are child windows and paint themselves over the card.
  const PixelRect& meters = l.meterArea;
  DrawMeter(dc, RECT{meters.left, meters.top + s(4), meters.right, meters.top + s(8) + s(4)}, picture.meterLeft, L"L",
            tools);
  DrawMeter(dc, RECT{meters.left, meters.top + s(20), meters.right, meters.top + s(8) + s(20)}, picture.meterRight,
            L"R", tools);

  const PixelRect& take = l.takeCard;
  DrawLabel(dc, Win(picture.hotkeyHint), RECT{take.left + s(12), take.top + s(62), take.right - s(12), take.bottom},
            smallFont, kMutedColour, DT_WORDBREAK);

  DrawLabel(dc, Win(picture.footer), Rect(l.footerArea), smallFont, kMutedColour, DT_WORDBREAK);
  DrawLabel(dc, Win(picture.addressLine.text), Rect(l.addressLine), smallFont, picture.addressLine.colour,
            DT_WORDBREAK);
}

void DrawMeter(HDC dc, const RECT& row, float level, const wchar_t* label, const PaintTools& tools) {
  auto s = [&tools](int v) { return ScaleDip(v, tools.dpi); };
  DrawLabel(dc, label, RECT{row.left, row.top - s(3), row.left + s(14), row.bottom + s(3)}, tools.fonts[kSmallFont],
            kMutedColour, DT_SINGLELINE | DT_VCENTER);
  const int x0 = row.left + s(16);
  FillRoundRect(dc, RECT{x0, row.top, row.right, row.bottom}, ColourRef(kMeterTrackColour), s(4));
  const MeterLook look = ComputeMeter(level, x0, row.right, s(2));
  if (look.drawFill) FillRoundRect(dc, RECT{x0, row.top, look.fillRight, row.bottom}, ColourRef(look.fill), s(4));
}

void DrawTakeButton(const DRAWITEMSTRUCT& item, const PhoneStatus& phone, const PaintTools& tools) {
  const bool enabled = IsWindowEnabled(item.hwndItem) != FALSE;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  // The card's grey in the corners the rounded button leaves.
  FillSolid(item.hDC, item.rcItem, ColourRef(kCardColour));
  const TakeButtonLook look = ChooseTakeButton(enabled, phone.recording, pressed, phone.takeSeconds);
  FillRoundRect(item.hDC, item.rcItem, ColourRef(look.colour), ScaleDip(10, tools.dpi));
  DrawLabel(item.hDC, Win(look.text), item.rcItem, tools.fonts[kButtonFont], kWhite,
            DT_SINGLELINE | DT_CENTER | DT_VCENTER);
}

void PaintBuffered(HWND window, const WindowPicture& picture, const PaintTools& tools) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  const int width = client.right - client.left, height = client.bottom - client.top;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  if (memory && bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    PaintWindow(memory, client, picture, tools);
    BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  EndPaint(window, &ps);
}
