// Reads and drives the program's main window from another process, for the window tests:
//   qv-window-state state                     one line: the controls' states and the client size
//   qv-window-state wait FIELD VALUE SECONDS  until "FIELD=VALUE" is in the state (exit 1 on time-out)
//   qv-window-state hotkey                    presses Ctrl+Alt+R with SendInput
//   qv-window-state close                     posts WM_CLOSE, as the close box does
//   qv-window-state end-session 0|1           sends WM_QUERYENDSESSION and WM_ENDSESSION (wParam
//                                             0 or 1) as the Restart Manager does (ENDSESSION_
//                                             CLOSEAPP); prints "query=R", R the window's answer
//   qv-window-state title-ink DPI [FONT.ttf]  "WxH(face)": the ink box of the title as the window
//                                             draws it, in the face loaded from FONT.ttf, or
//                                             without it in the face GDI substitutes
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr int kPicker = 100, kSendSound = 101, kTestPattern = 102, kTakeButton = 103;

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
  return out;
}

std::string ControlText(HWND control) {
  wchar_t buffer[256] = {};
  GetWindowTextW(control, buffer, 256);
  return Narrow(buffer);
}

// "take_enabled=0 sound_checked=1 pattern_checked=0 picker_enabled=1 picker_count=1
//  picker_selection=0 picker_item=Main display (1280x800) client=440x540 take_text=... "
std::string State() {
  HWND window = FindWindowW(L"QuorvenLinkWnd", nullptr);
  if (!window) return "window=none";
  HWND picker = GetDlgItem(window, kPicker);
  HWND sound = GetDlgItem(window, kSendSound);
  HWND pattern = GetDlgItem(window, kTestPattern);
  HWND take = GetDlgItem(window, kTakeButton);
  if (!picker || !sound || !pattern || !take) return "window=nocontrols";
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const LRESULT selection = SendMessageW(picker, CB_GETCURSEL, 0, 0);
  std::string item;
  if (selection >= 0) {
    wchar_t text[256] = {};
    if (SendMessageW(picker, CB_GETLBTEXTLEN, static_cast<WPARAM>(selection), 0) < 255) {
      SendMessageW(picker, CB_GETLBTEXT, static_cast<WPARAM>(selection), reinterpret_cast<LPARAM>(text));
    }
    item = Narrow(text);
  }
  char line[1024];
  std::snprintf(line, sizeof line,
                "window=found take_enabled=%d sound_checked=%d pattern_checked=%d picker_enabled=%d picker_count=%d "
                "picker_selection=%d client=%ldx%ld origin=%ld,%ld sound_text=%s| pattern_text=%s| take_text=%s| "
                "picker_item=%s|",
                IsWindowEnabled(take) ? 1 : 0, SendMessageW(sound, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0,
                SendMessageW(pattern, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0, IsWindowEnabled(picker) ? 1 : 0,
                static_cast<int>(SendMessageW(picker, CB_GETCOUNT, 0, 0)), static_cast<int>(selection),
                client.right - client.left, client.bottom - client.top, origin.x, origin.y,
                ControlText(sound).c_str(), ControlText(pattern).c_str(), ControlText(take).c_str(), item.c_str());
  return line;
}

bool HasField(const std::string& state, const std::string& field, const std::string& value) {
  const std::string wanted = field + "=" + value;
  const size_t at = state.find(wanted);
  return at != std::string::npos && (at == 0 || state[at - 1] == ' ') &&
         (at + wanted.size() == state.size() || state[at + wanted.size()] == ' ' || state[at + wanted.size()] == '|');
}

// "WxH" of the pixels darker than mid-grey when the title is drawn as the window draws it:
// TitleFont at dpi, ink colour, on white.
std::string TitleInk(int dpi) {
  const int width = MulDiv(440, dpi, 96), height = MulDiv(52 - 14, dpi, 96);
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HFONT font = CreateFontW(-MulDiv(26, dpi, 96), 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, L"Righteous");
  HGDIOBJ oldFont = SelectObject(dc, font);
  RECT all{0, 0, width, height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(20, 33, 61));
  DrawTextW(dc, L"QUORVEN Link", -1, &all, DT_SINGLELINE | DT_NOPREFIX);
  wchar_t face[64] = {};
  GetTextFaceW(dc, 64, face);
  GdiFlush();
  int left = width, right = -1, top = height, bottom = -1;
  const auto* pixels = static_cast<const uint32_t*>(bits);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[y * width + x];
      const int luma = (((p >> 16) & 255) * 299 + ((p >> 8) & 255) * 587 + (p & 255) * 114) / 1000;
      if (luma < 128) {
        left = left < x ? left : x;
        right = right > x ? right : x;
        top = top < y ? top : y;
        bottom = bottom > y ? bottom : y;
      }
    }
  }
  SelectObject(dc, oldFont);
  DeleteObject(font);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  char text[64];
  std::snprintf(text, sizeof text, "%dx%d(%s)", right >= left ? right - left + 1 : 0,
                bottom >= top ? bottom - top + 1 : 0, Narrow(face).c_str());
  return text;
}

INPUT Key(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (argc >= 2 && wcscmp(argv[1], L"state") == 0) {
    std::printf("%s\n", State().c_str());
    return 0;
  }
  if (argc >= 5 && wcscmp(argv[1], L"wait") == 0) {
    const std::string field = Narrow(argv[2]), value = Narrow(argv[3]);
    const DWORD limit = static_cast<DWORD>(_wtof(argv[4]) * 1000.0);
    const DWORD start = GetTickCount();
    for (;;) {
      const std::string state = State();
      if (HasField(state, field, value)) return 0;
      if (GetTickCount() - start > limit) {
        std::printf("%s\n", state.c_str());
        return 1;
      }
      Sleep(50);
    }
  }
  if (argc >= 2 && wcscmp(argv[1], L"hotkey") == 0) {
    INPUT keys[] = {Key(VK_CONTROL, false), Key(VK_MENU, false), Key('R', false),
                    Key('R', true),         Key(VK_MENU, true),  Key(VK_CONTROL, true)};
    const UINT sent = SendInput(6, keys, sizeof(INPUT));
    return sent == 6 ? 0 : 1;
  }
  if (argc >= 2 && wcscmp(argv[1], L"close") == 0) {
    HWND window = FindWindowW(L"QuorvenLinkWnd", nullptr);
    return (window && PostMessageW(window, WM_CLOSE, 0, 0)) ? 0 : 1;
  }
  if (argc >= 3 && wcscmp(argv[1], L"end-session") == 0) {
    HWND window = FindWindowW(L"QuorvenLinkWnd", nullptr);
    if (!window) return 1;
    DWORD_PTR agreed = 0, ended = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 10000, &agreed)) {
      return 1;
    }
    std::printf("query=%d\n", static_cast<int>(agreed));
    const WPARAM ending = _wtoi(argv[2]) != 0 ? TRUE : FALSE;
    return SendMessageTimeoutW(window, WM_ENDSESSION, ending, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 10000, &ended)
               ? 0
               : 1;
  }
  if (argc >= 3 && wcscmp(argv[1], L"title-ink") == 0) {
    // Wine keeps the mapping of a released font for the next one asked for alike, so the
    // face loaded from a file shows only in a process that never asked for the title font
    // before: one measurement a run.
    if (argc >= 4 && AddFontResourceExW(argv[3], FR_PRIVATE, nullptr) == 0) return 1;
    std::printf("%s\n", TitleInk(_wtoi(argv[2])).c_str());
    return 0;
  }
  std::fprintf(stderr,
               "usage: qv-window-state state | wait FIELD VALUE SECONDS | hotkey | close | end-session 0|1 | "
               "title-ink DPI [FONT]\n");
  return 2;
}
