#include <gtest/gtest.h>

#include <array>

#include "base/text.h"
#include "tests/log_capture.h"
#include "tests/window/win32/gdi_objects_win32.h"
#include "window/layout.h"
#include "window/paint_decisions.h"
#include "window/palette.h"
#include "window/win32/window_paint_win32.h"

namespace {

struct Fonts {
  explicit Fonts(UINT dpi) {
    for (size_t i = 0; i < handles.size(); ++i) {
      const FontStyle& style = kFontStyles[i];
      handles[i] =
          CreateFontW(-ScaleDip(style.sizeDip, dpi), 0, 0, 0, style.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, style.face);
    }
  }
  ~Fonts() {
    for (HFONT f : handles) DeleteObject(f);
  }
  std::array<HFONT, kFontCount> handles{};
};

// A memory DC with a client-sized bitmap, as WM_PAINT hands the painter.
class Canvas {
 public:
  Canvas(int width, int height) : dc_(CreateCompatibleDC(nullptr)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  HDC dc_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

WindowPicture Picture(float left, float right, RgbColour dot) {
  WindowPicture p;
  p.statusLine = {u"Phone connected", dot};
  p.secondLine = {u"This PC appears as \u201cPC\u201d in TESSIVO.", kMutedColour};
  p.meterLeft = left;
  p.meterRight = right;
  p.footer = FooterText(u"H.264", u"GDI");
  return p;
}

// The window's tools at one DPI, as the window makes them.
class PaintAtDpi : public ::testing::TestWithParam<UINT> {
 protected:
  int s(int v) const { return ScaleDip(v, dpi); }

  const UINT dpi = GetParam();
  const WindowLayout layout = ComputeLayout(dpi);
  Fonts fonts{dpi};
  const PaintTools tools{layout, fonts.handles, dpi};
  const RECT client{0, 0, ScaleDip(kClientWidthDip, dpi), ScaleDip(kClientHeightDip, dpi)};
};

// The picture lands where the layout says, in the table's colours.
TEST_P(PaintAtDpi, CardsDotAndMetersInTheirPlaces) {
  Canvas canvas(client.right, client.bottom);
  PaintWindow(canvas.dc(), client, Picture(1.0f, 0.0f, kConnectedColour), tools);

  for (const PixelRect* card : {&layout.statusCard, &layout.screenCard, &layout.takeCard}) {
    // Straight edges, away from the corners: the first and last pixel rows and columns.
    const int midX = (card->left + card->right) / 2, midY = (card->top + card->bottom) / 2;
    EXPECT_EQ(canvas.At(card->left, midY), ColourRef(kCardColour));
    EXPECT_EQ(canvas.At(card->right - 1, midY), ColourRef(kCardColour));
    EXPECT_EQ(canvas.At(midX, card->top), ColourRef(kCardColour));
    EXPECT_EQ(canvas.At(midX, card->bottom - 1), ColourRef(kCardColour));
    EXPECT_EQ(canvas.At(card->left - 1, midY), ColourRef(kWhite));
    EXPECT_EQ(canvas.At(card->right, midY), ColourRef(kWhite));
    EXPECT_EQ(canvas.At(midX, card->top - 1), ColourRef(kWhite));
    EXPECT_EQ(canvas.At(midX, card->bottom), ColourRef(kWhite));
    // Rounded: the very corner shows the window's white.
    EXPECT_EQ(canvas.At(card->left, card->top), ColourRef(kWhite));
  }
  const PixelRect& inner = layout.statusInner;
  EXPECT_EQ(canvas.At(inner.left + s(5), inner.top + s(9)), ColourRef(kConnectedColour));

  // Left meter full (red to the end), right meter silent (track only).
  const int x0 = layout.meterArea.left + s(16);
  const int leftRow = layout.meterArea.top + s(4) + s(4), rightRow = layout.meterArea.top + s(20) + s(4);
  EXPECT_EQ(canvas.At(x0 + s(10), leftRow), ColourRef(kAlertColour));
  EXPECT_EQ(canvas.At(layout.meterArea.right - s(6), leftRow), ColourRef(kAlertColour));
  EXPECT_EQ(canvas.At(x0 + s(10), rightRow), ColourRef(kMeterTrackColour));
  EXPECT_EQ(canvas.At(layout.meterArea.right - s(6), rightRow), ColourRef(kMeterTrackColour));

  // The title's ink is in its rectangle, and the margin left of it stays white.
  int dark = 0;
  for (int y = s(14); y < s(52); ++y) {
    for (int x = s(18); x < client.right - s(18); ++x) dark += GetRValue(canvas.At(x, y)) < 100 ? 1 : 0;
    EXPECT_EQ(canvas.At(s(18) - 2, y), ColourRef(kWhite));
  }
  EXPECT_GT(dark, s(20) * s(5));
}

// Rows [top, bottom) across [left, right) that are not all the given colour.
int InkedRows(const Canvas& canvas, int left, int right, int top, int bottom, COLORREF ground) {
  int rows = 0;
  for (int y = top; y < bottom; ++y) {
    bool inked = false;
    for (int x = left; x < right && !inked; ++x) inked = canvas.At(x, y) != ground;
    rows += inked ? 1 : 0;
  }
  return rows;
}

// 63 bytes of UTF-8, the most an announced name may hold: one with spaces, one without.
const char16_t* const kLongNames[] = {u"Studio \u00c5ngstr\u00f6m Mixing Room Workstation by the Left Window 12",
                                      u"\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5"
                                      u"\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5"
                                      u"\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5\u00c5X"};

// The longest texts, in a substitute face at every scale, each end inside their own
// rectangle: what the painter keeps of a text is whole lines of it (drawn unclipped here, a
// cut line would show below the rectangle), and in the window nothing of it reaches the line
// below, the card's edge or the next card.
TEST_P(PaintAtDpi, LongTextsEndInsideTheirRectangles) {
  const COLORREF white = ColourRef(kWhite), card = ColourRef(kCardColour);
  const PixelRect& inner = layout.statusInner;

  LinkView refused;
  refused.listening = true;
  refused.announceStatus = 127;
  WindowPicture p = Picture(0.5f, 0.5f, kAlertColour);
  p.statusLine = ChooseStatusLine(refused);
  p.footer = FooterText(
      u"no H.264 encoder for 3840x2160 (every hardware encoder failed three times, and software "
      u"refused the size)",
      u"X11 GetImage");
  AddressView crowded;
  crowded.listening = true;
  crowded.port = 65535;
  crowded.portRefused = true;
  crowded.askedPort = 52790;
  crowded.addresses = {"192.168.178.123", "172.31.255.254", "10.255.255.254", "100.127.255.254"};
  p.addressLine = ChooseAddressLine(crowded);
  for (const char16_t* name : kLongNames) {
    const WideString wideName(name);
    ASSERT_EQ(ToUtf8(wideName).size(), 63u);
    p.secondLine = ChooseSecondLine(std::string(), std::string(), false, false, wideName, false);
    struct Label {
      const WideString& text;
      const PixelRect& rect;
      FontIndex font;
    };
    for (const Label& label :
         {Label{p.statusLine.text, layout.statusText, kSemiboldFont},
          Label{p.secondLine.text, layout.secondLine, kSmallFont}, Label{p.footer, layout.footerArea, kSmallFont},
          Label{p.addressLine.text, layout.addressLine, kSmallFont}}) {
      Canvas canvas(client.right, client.bottom);
      FillRect(canvas.dc(), &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      const PixelRect& r = label.rect;
      DrawLabel(canvas.dc(), std::wstring(label.text.begin(), label.text.end()),
                RECT{r.left, r.top, r.right, r.bottom}, fonts.handles[label.font], kInkColour,
                DT_WORDBREAK | DT_NOCLIP);
      SCOPED_TRACE(ToUtf8(label.text));
      EXPECT_EQ(InkedRows(canvas, 0, client.right, r.bottom, client.bottom, white), 0) << "ink below the rectangle";
      EXPECT_EQ(InkedRows(canvas, r.right, client.right, 0, client.bottom, white), 0) << "ink right of it";
      EXPECT_GT(InkedRows(canvas, r.left, r.right, r.top, r.bottom, white), s(5)) << "the text is drawn";
    }

    Canvas window(client.right, client.bottom);
    PaintWindow(window.dc(), client, p, tools);
    EXPECT_EQ(InkedRows(window, inner.left, inner.right, inner.bottom, layout.statusCard.bottom - s(4), card), 0)
        << "status text below its card's inner rectangle";
    EXPECT_EQ(InkedRows(window, inner.left, inner.right, layout.statusCard.bottom, layout.screenCard.top, white), 0)
        << "ink between the cards";
    EXPECT_EQ(InkedRows(window, 0, client.right, layout.footerArea.bottom, layout.addressLine.top, white), 0)
        << "footer below its rectangle";
    EXPECT_GT(InkedRows(window, layout.addressLine.left, layout.addressLine.right, layout.addressLine.top,
                        layout.addressLine.bottom, white),
              s(5))
        << "the address line is painted";
    EXPECT_EQ(InkedRows(window, 0, client.right, layout.addressLine.bottom, client.bottom, white), 0)
        << "address line below its rectangle";
  }
}

// The lines a user acts on are whole at every scale, with room to spare for a face wider
// than the one at hand (Wine substitutes Liberation Sans for Segoe UI): drawn in their
// rectangle made a tenth narrower, the painter cuts none of them; and the whole window, with
// the failed announcement showing, cuts no text.
TEST_P(PaintAtDpi, TheLinesAUserActsOnAreWhole) {
  LinkView refused;
  refused.listening = true;
  refused.announceStatus = 127;
  refused.announceReason = "Windows 10 version 1809 or newer is needed";
  LinkView waiting;
  waiting.listening = true;
  struct Line {
    WideString text;
    const PixelRect& rect;
    FontIndex font;
  };
  const Line lines[] = {
      {ChooseStatusLine(refused).text, layout.statusText, kSemiboldFont},
      {ChooseStatusLine(waiting).text, layout.statusText, kSemiboldFont},
      {kByAddressText, layout.secondLine, kSmallFont},
      {ChooseSecondLine(std::string(), std::string(), false, true, u"STUDIO-PC", false).text, layout.secondLine,
       kSmallFont},
  };
  LogCapture log("paint_whole_lines_" + std::to_string(dpi));
  for (const Line& line : lines) {
    Canvas canvas(client.right, client.bottom);
    const PixelRect& r = line.rect;
    const RECT narrower{r.left, r.top, r.right - (r.right - r.left) / 10, r.bottom};
    DrawLabel(canvas.dc(), std::wstring(line.text.begin(), line.text.end()), narrower, fonts.handles[line.font],
              kInkColour, DT_WORDBREAK);
  }
  WindowPicture p = Picture(0.5f, 0.5f, kAlertColour);
  p.statusLine = ChooseStatusLine(refused);
  p.secondLine = ChooseSecondLine(std::string(), std::string(), false, false, u"STUDIO-PC", true);
  Canvas window(client.right, client.bottom);
  PaintWindow(window.dc(), client, p, tools);
  EXPECT_EQ(log.Text().find("a text is cut"), std::string::npos) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Dpi, PaintAtDpi, ::testing::Values(96u, 120u, 144u));

TEST(Meter, FillFollowsTheLevel) {
  const WindowLayout layout = ComputeLayout(96);
  Fonts fonts(96);
  const PaintTools tools{layout, fonts.handles, 96};
  Canvas canvas(440, 40);
  const RECT row{30, 10, 410, 18};
  DrawMeter(canvas.dc(), row, 0.5f, L"L", tools);  // -6 dB: orange to x 373
  EXPECT_EQ(canvas.At(200, 14), ColourRef(kAccentColour));
  EXPECT_EQ(canvas.At(369, 14), ColourRef(kAccentColour));
  EXPECT_EQ(canvas.At(380, 14), ColourRef(kMeterTrackColour));
}

TEST(TakeButton, ColoursOfItsLooks) {
  HWND button = CreateWindowExW(0, L"BUTTON", L"START TAKE ON THE PHONE", BS_OWNERDRAW, 0, 0, 380, 42, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(button, nullptr);
  const WindowLayout layout = ComputeLayout(96);
  Fonts fonts(96);
  const PaintTools tools{layout, fonts.handles, 96};
  Canvas canvas(380, 42);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.hwndItem = button;
  item.hDC = canvas.dc();
  item.rcItem = RECT{0, 0, 380, 42};
  struct Look {
    bool enabled, recording, pressed;
    COLORREF colour;
  };
  const Look looks[] = {{false, false, false, ColourRef(kDisabledColour)},
                        {true, false, false, ColourRef(kAccentColour)},
                        {true, true, false, ColourRef(kAlertColour)},
                        {true, false, true, RGB(205, 93, 28)}};
  for (const Look& look : looks) {
    EnableWindow(button, look.enabled ? TRUE : FALSE);
    PhoneStatus phone;
    phone.connected = look.enabled;
    phone.recording = look.recording;
    phone.takeSeconds = 75.9;
    item.itemState = look.pressed ? ODS_SELECTED : 0;
    DrawTakeButton(item, phone, tools);
    EXPECT_EQ(canvas.At(8, 21), look.colour);
    EXPECT_EQ(canvas.At(0, 0), ColourRef(kCardColour));  // the surround in the rounded corner
    int white = 0;
    for (int x = 0; x < 380; ++x) white += canvas.At(x, 21) == ColourRef(kWhite) ? 1 : 0;
    EXPECT_GT(white, 10);  // the text, in white across the middle
  }
  DestroyWindow(button);
}

// Each paint makes its brushes, pens and buffer and deletes them again: twenty seconds of
// meter ticks, and as many redraws of the take button, leave the process's GDI object count
// where it was.
int g_paints = 0;
int g_buttonDraws = 0;

LRESULT CALLBACK PaintingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  static float level = 0.0f;
  static const WindowLayout layout = ComputeLayout(120);
  static Fonts fonts(120);
  const PaintTools tools{layout, fonts.handles, 120};
  if (message == WM_PAINT) {
    level = level > 1.0f ? 0.0f : level + 0.013f;
    PaintBuffered(window, Picture(level, 1.0f - level, kAlertColour), tools);
    ++g_paints;
    return 0;
  }
  if (message == WM_DRAWITEM) {
    PhoneStatus phone;
    phone.recording = (g_buttonDraws % 2) != 0;
    phone.takeSeconds = g_buttonDraws;
    DrawTakeButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), phone, tools);
    ++g_buttonDraws;
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(Painting, LeavesNoGdiObjectsBehind) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PaintingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QvPaintLeakTest";
  ASSERT_NE(RegisterClassW(&wc), 0);
  // Off the screen: the window tests take screenshots of the same X display meanwhile.
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, -4000, -4000, 550,
                                675, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  HWND button = CreateWindowExW(0, L"BUTTON", L"START TAKE ON THE PHONE", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 38,
                                441, 474, 53, window, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(button, nullptr);
  auto tick = [&] {
    InvalidateRect(window, nullptr, FALSE);
    InvalidateRect(button, nullptr, FALSE);
    UpdateWindow(window);
    UpdateWindow(button);
  };
  // The first tick makes what lasts: the painter's fonts, the system's cached device
  // contexts of both windows.
  UpdateWindow(window);
  tick();
  const int before = LiveGdiObjects();
  const int paints = g_paints, draws = g_buttonDraws;
  ASSERT_GT(before, 0);
  for (int i = 0; i < 400; ++i) tick();
  EXPECT_EQ(g_paints - paints, 400);
  EXPECT_EQ(g_buttonDraws - draws, 400);
  EXPECT_EQ(LiveGdiObjects(), before);
  DestroyWindow(window);
}

// The count itself sees an object that is not deleted, so the check above can fail.
TEST(Painting, CountSeesALeak) {
  const int before = LiveGdiObjects();
  HBRUSH leaked = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_EQ(LiveGdiObjects(), before + 1);
  DeleteObject(leaked);
  EXPECT_EQ(LiveGdiObjects(), before);
}

}  // namespace
