// Looks at the program's windows from another process, for the start-up tests:
//   qv-window-probe count          number of top-level "QuorvenLinkWnd" windows
//   qv-window-probe wait N SECS    waits until there are N of them (exit 1 on time-out)
//   qv-window-probe client         client size of the first one, "W H"
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

BOOL CALLBACK CountOne(HWND window, LPARAM counter) {
  wchar_t name[64];
  if (GetClassNameW(window, name, 64) && wcscmp(name, L"QuorvenLinkWnd") == 0) {
    ++*reinterpret_cast<int*>(counter);
  }
  return TRUE;
}

int CountWindows() {
  int count = 0;
  EnumWindows(CountOne, reinterpret_cast<LPARAM>(&count));
  return count;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Physical pixels, whatever the DPI: the sizes asserted are the window's own.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (argc >= 2 && wcscmp(argv[1], L"count") == 0) {
    std::printf("%d\n", CountWindows());
    return 0;
  }
  if (argc >= 4 && wcscmp(argv[1], L"wait") == 0) {
    const int wanted = _wtoi(argv[2]);
    const DWORD limit = static_cast<DWORD>(_wtoi(argv[3]) * 1000);
    const DWORD start = GetTickCount();
    while (CountWindows() != wanted) {
      if (GetTickCount() - start > limit) {
        std::printf("%d\n", CountWindows());
        return 1;
      }
      Sleep(50);
    }
    std::printf("%d\n", wanted);
    return 0;
  }
  if (argc >= 2 && wcscmp(argv[1], L"client") == 0) {
    HWND window = FindWindowW(L"QuorvenLinkWnd", nullptr);
    RECT r{};
    if (!window || !GetClientRect(window, &r)) return 1;
    std::printf("%ld %ld\n", r.right - r.left, r.bottom - r.top);
    return 0;
  }
  std::fprintf(stderr, "usage: qv-window-probe count | wait N SECONDS | client\n");
  return 2;
}
