// Reads and drives the program's main window from another process, for the window tests:
//   qv-window-state state                     one line: the controls' states and the client size
//   qv-window-state wait FIELD VALUE SECONDS  until "FIELD=VALUE" is in the state (exit 1 on time-out)
//   qv-window-state hotkey                    presses Ctrl+Alt+R with SendInput
//   qv-window-state close                     posts WM_CLOSE, as the close box does
#include <windows.h>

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
                "picker_selection=%d client=%ldx%ld sound_text=%s| pattern_text=%s| take_text=%s| picker_item=%s|",
                IsWindowEnabled(take) ? 1 : 0, SendMessageW(sound, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0,
                SendMessageW(pattern, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0, IsWindowEnabled(picker) ? 1 : 0,
                static_cast<int>(SendMessageW(picker, CB_GETCOUNT, 0, 0)), static_cast<int>(selection),
                client.right - client.left, client.bottom - client.top, ControlText(sound).c_str(),
                ControlText(pattern).c_str(), ControlText(take).c_str(), item.c_str());
  return line;
}

bool HasField(const std::string& state, const std::string& field, const std::string& value) {
  const std::string wanted = field + "=" + value;
  const size_t at = state.find(wanted);
  return at != std::string::npos && (at == 0 || state[at - 1] == ' ') &&
         (at + wanted.size() == state.size() || state[at + wanted.size()] == ' ' || state[at + wanted.size()] == '|');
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
  std::fprintf(stderr, "usage: qv-window-state state | wait FIELD VALUE SECONDS | hotkey | close\n");
  return 2;
}
