// The main window's procedure: the four controls, the private link messages, the timers, the
// hotkey and the shutdown. What the window does is MainWindowLogic's, shared with the Linux
// front-end; this file turns messages into its calls and its requests into Win32 calls.
#include "window/win32/window_win32.h"

#include <array>
#include <memory>

#include "base/log.h"
#include "window/display_keeper.h"
#include "window/font_table.h"
#include "window/layout.h"
#include "window/palette.h"
#include "window/win32/link_posts_win32.h"
#include "window/win32/window_paint_win32.h"
#include "window/window_ids.h"
#include "window/window_logic.h"

HWND MainWindow = nullptr;
UINT CurrentDpi = 96;

namespace {

struct Controls {
  HWND picker = nullptr;
  HWND sendSound = nullptr;
  HWND testPattern = nullptr;
  HWND takeButton = nullptr;
};

Controls g_controls;
HBRUSH g_cardBrush = nullptr;
std::array<HFONT, kFontCount> g_fonts{};
WindowLayout g_layout;

PaintTools Tools() { return PaintTools{g_layout, g_fonts, CurrentDpi}; }

HWND CreateControl(HWND parent, HINSTANCE instance, const wchar_t* className, const wchar_t* text, DWORD style,
                   int id) {
  return CreateWindowExW(0, className, text, style, 0, 0, 10, 10, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

class Win32Picker : public DisplayPicker {
 public:
  void Clear() override { SendMessageW(g_controls.picker, CB_RESETCONTENT, 0, 0); }
  void AddItem(const WideString& label) override {
    const std::wstring text(label.begin(), label.end());
    SendMessageW(g_controls.picker, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  void Select(int index) override { SendMessageW(g_controls.picker, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }
  int Selection() const override {
    return static_cast<int>(SendMessageW(g_controls.picker, CB_GETCURSEL, 0, 0));  // CB_ERR is -1
  }
  int Count() const override { return static_cast<int>(SendMessageW(g_controls.picker, CB_GETCOUNT, 0, 0)); }
  void SetEnabled(bool enabled) override { EnableWindow(g_controls.picker, enabled ? TRUE : FALSE); }
};

class Win32Host : public WindowHost {
 public:
  void SetTimer(int id, unsigned periodMs) override {
    ::SetTimer(MainWindow, static_cast<UINT_PTR>(id), periodMs, nullptr);
  }
  void KillTimer(int id) override { ::KillTimer(MainWindow, static_cast<UINT_PTR>(id)); }
  DisplayPicker& Picker() override { return picker_; }
  void SetPatternChecked(bool checked) override {
    SendMessageW(g_controls.testPattern, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  void SetTakeButtonEnabled(bool enabled) override { EnableWindow(g_controls.takeButton, enabled ? TRUE : FALSE); }
  void InvalidateTakeButton() override { InvalidateRect(g_controls.takeButton, nullptr, FALSE); }
  void InvalidateAll() override { InvalidateRect(MainWindow, nullptr, FALSE); }
  void InvalidateMeterAreas() override {
    for (const PixelRect* r : {&g_layout.statusCard, &g_layout.meterArea, &g_layout.footerArea}) {
      const RECT rect{r->left, r->top, r->right, r->bottom};
      InvalidateRect(MainWindow, &rect, FALSE);
    }
  }
  void UnregisterHotkey() override { UnregisterHotKey(MainWindow, HOTKEY_TAKE); }
  void KeepDisplayOn(bool on) override { keeper_->KeepDisplayOn(on); }
  void Destroy() override { DestroyWindow(MainWindow); }
  void PostClose() override { PostMessageW(MainWindow, WM_CLOSE, 0, 0); }

 private:
  Win32Picker picker_;
  std::unique_ptr<DisplayKeeper> keeper_ = CreateDisplayKeeper();
};

Win32Host& Host() {
  static Win32Host host;
  return host;
}

MainWindowLogic* g_logic = nullptr;
void (*g_runEnd)() = nullptr;

MainWindowLogic& Logic() { return *g_logic; }

bool IsChecked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void OnCreate(HWND window, const CREATESTRUCTW& create) {
  MainWindow = window;
  CurrentDpi = GetDpiForWindow(window);
  g_cardBrush = CreateSolidBrush(ColourRef(kCardColour));
  HINSTANCE instance = create.hInstance;
  const DWORD common = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  g_controls.picker =
      CreateControl(window, instance, L"ComboBox", L"", common | WS_VSCROLL | CBS_DROPDOWNLIST, IDC_DISPLAY_PICKER);
  g_controls.sendSound =
      CreateControl(window, instance, L"BUTTON", L"Send this PC's sound", common | BS_AUTOCHECKBOX, IDC_SEND_SOUND);
  g_controls.testPattern =
      CreateControl(window, instance, L"BUTTON", L"Sync test pattern instead of the screen (flash + click)",
                    common | BS_AUTOCHECKBOX, IDC_TEST_PATTERN);
  g_controls.takeButton =
      CreateControl(window, instance, L"BUTTON", L"START TAKE ON THE PHONE", common | BS_OWNERDRAW, IDC_TAKE_BUTTON);
  SendMessageW(g_controls.sendSound, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(g_controls.testPattern, BM_SETCHECK, Logic().TestPattern() ? BST_CHECKED : BST_UNCHECKED, 0);
  BuildFonts();
  LayoutControls();
  Logic().OnCreate();  // take button disabled until a phone comes, meter timer
}

void OnCommand(WPARAM wParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  switch (id) {
    case IDC_DISPLAY_PICKER:
      if (code == CBN_SELCHANGE) Logic().OnPickerSelectionChanged();
      break;
    case IDC_SEND_SOUND:
      Logic().OnSendSoundChanged(IsChecked(g_controls.sendSound));
      break;
    case IDC_TEST_PATTERN:
      Logic().OnTestPatternChanged(IsChecked(g_controls.testPattern));
      break;
    case IDC_TAKE_BUTTON:
      Logic().SendToggleRecord();
      break;
    default:
      break;
  }
}

void OnDpiChanged(HWND window, WPARAM wParam, LPARAM lParam) {
  CurrentDpi = HIWORD(wParam);
  BuildFonts();
  const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
  SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  LayoutControls();
  InvalidateRect(window, nullptr, TRUE);
}

// The session ends, or the Restart Manager closes the program for an update
// (ENDSESSION_CLOSEAPP): the same closing as the close box. A session that was only asked
// about and then goes on (wParam FALSE) changes nothing.
void OnEndSession(WPARAM ending) {
  if (!ending) return;
  Logic().OnClose();
  if (g_runEnd) g_runEnd();
}

void Place(HWND control, const ControlPlace& p) {
  SetWindowPos(control, nullptr, p.x, p.y, p.width, p.height, SWP_NOZORDER);
}

}  // namespace

void BuildFonts() {
  for (HFONT& font : g_fonts) {
    if (font) DeleteObject(font);
    font = nullptr;
  }
  for (int i = 0; i < kFontCount; ++i) {
    const FontStyle& style = kFontStyles[i];
    g_fonts[static_cast<size_t>(i)] =
        CreateFontW(-ScaleDip(style.sizeDip, CurrentDpi), 0, 0, 0, style.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, style.face);
  }
}

void LayoutControls() {
  g_layout = ComputeLayout(CurrentDpi);
  Place(g_controls.picker, g_layout.displayPicker);
  Place(g_controls.sendSound, g_layout.soundCheck);
  Place(g_controls.testPattern, g_layout.patternCheck);
  Place(g_controls.takeButton, g_layout.takeButton);
  const WPARAM body = reinterpret_cast<WPARAM>(g_fonts[kBodyFont]);
  SendMessageW(g_controls.picker, WM_SETFONT, body, TRUE);
  SendMessageW(g_controls.sendSound, WM_SETFONT, body, TRUE);
  SendMessageW(g_controls.testPattern, WM_SETFONT, body, TRUE);
  SendMessageW(g_controls.takeButton, WM_SETFONT, reinterpret_cast<WPARAM>(g_fonts[kButtonFont]), TRUE);
}

WindowHost& MainWindowHost() { return Host(); }

void AttachWindowLogic(MainWindowLogic& logic) { g_logic = &logic; }

void SetRunEnd(void (*end)()) { g_runEnd = end; }

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate(window, *reinterpret_cast<const CREATESTRUCTW*>(lParam));
      return 0;
    case WM_DESTROY:
      DiscardQueuedLinkTexts(window);
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      PaintBuffered(window, Logic().ReadPicture(), Tools());
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_DRAWITEM:
      if (wParam == IDC_TAKE_BUTTON) {
        DrawTakeButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), Logic().Phone(), Tools());
        return TRUE;
      }
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_CLOSE:
      Logic().OnClose();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;  // nothing is left unsaved, so the program never holds a session up
    case WM_ENDSESSION:
      OnEndSession(wParam);
      return 0;
    case WM_DISPLAYCHANGE:
      Logic().OnDisplayChange();
      return 0;
    case WM_COMMAND:
      OnCommand(wParam);
      return 0;
    case WM_HOTKEY:
      Logic().SendToggleRecord();
      return 0;
    case WM_TIMER:
      Logic().OnTimer(static_cast<int>(wParam));
      return 0;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC: {
      // The check boxes sit on a grey card.
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkColor(dc, ColourRef(kCardColour));
      SetTextColor(dc, ColourRef(kInkColour));
      return reinterpret_cast<LRESULT>(g_cardBrush);
    }
    case WM_DPICHANGED:
      OnDpiChanged(window, wParam, lParam);
      return 0;
    case WM_LINK_STATE: {
      const bool connected = wParam != 0;
      FreeLinkText(lParam);  // the peer's address is in the log already
      Logic().OnLinkState(connected);
      return 0;
    }
    case WM_LINK_COMMAND: {
      const std::string json = LinkTextOf(lParam);
      FreeLinkText(lParam);
      Logic().OnLinkCommand(json);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
