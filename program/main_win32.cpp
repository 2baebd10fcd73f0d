// The Windows program's entry: single instance, log, process set-up, the window and the
// message loop, in the order the rest of the program relies on.
#include <windows.h>
#include <commctrl.h>
#include <knownfolders.h>
#include <mmsystem.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "base/log.h"
#include "base/options.h"
#include "base/os_services.h"
#include "base/version.h"
#include "program/options_help.h"
#include "program/process_setup_win32.h"
#include "program/run_log.h"
#include "program/startup_options.h"
#include "program/worker_wiring.h"
#include "video/win32/left_out_window_win32.h"
#include "window/paint_decisions.h"
#include "window/win32/link_posts_win32.h"
#include "window/win32/window_win32.h"
#include "window/window_ids.h"

namespace {

constexpr const wchar_t* kInstanceMutexName = L"Local\\OskvaleQuorvenLink";
constexpr int kFontResourceId = 101;
constexpr int kIconResourceId = 1;
constexpr int kClientWidthDip = 440;
constexpr int kClientHeightDip = 540;

WideString FromWin(const wchar_t* s) { return WideString(s, s + wcslen(s)); }

// The local application-data folder + "\QUORVEN Link\" + the instance's log name (folder
// created); empty when the known folder cannot be found.
WideString DefaultLogPath(int instance) {
  PWSTR folder = nullptr;
  WideString path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
    const std::wstring dir = std::wstring(folder) + L"\\QUORVEN Link";
    CreateDirectoryW(dir.c_str(), nullptr);  // an existing folder is fine
    path = FromWin((dir + L"\\").c_str()) + InstanceLogName(instance);
  }
  if (folder) CoTaskMemFree(folder);
  return path;
}

// An instance started beside the first with "--allow-second" takes the first free number
// from 2 on, each a mutex of its own, and so a log of its own; kept until the process ends.
int TakeInstanceNumber() {
  for (int number = 2; number <= kMostInstances; ++number) {
    const std::wstring name = std::wstring(kInstanceMutexName) + L"-" + std::to_wstring(number);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    if (mutex && GetLastError() != ERROR_ALREADY_EXISTS) return number;
    if (mutex) CloseHandle(mutex);
  }
  return kMostInstances;  // all taken: share the last one's log rather than refuse
}

// The title face lives in the exe as RCDATA; it is added for this process only. Any failure
// leaves GDI to substitute a face, without a message.
void AddEmbeddedFont(HINSTANCE instance) {
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(kFontResourceId), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!found) return;
  HGLOBAL loaded = LoadResource(instance, found);
  const DWORD size = SizeofResource(instance, found);
  void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data || size == 0) return;
  DWORD count = 0;
  AddFontMemResourceEx(data, size, nullptr, &count);
}

void RegisterWindowClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = 0;
  wc.lpfnWndProc = MainWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResourceId));
  wc.hIconSm = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconResourceId), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = nullptr;  // the window paints everything itself
  wc.lpszClassName = kWindowClassName;
  RegisterClassExW(&wc);
}

HANDLE g_instanceMutex = nullptr;

// After the message loop, or from the window when the session ends first.
void EndRun() {
  static bool ended = false;
  if (ended) return;
  ended = true;
  timeEndPeriod(1);
  Log("bye");
  if (g_instanceMutex) CloseHandle(g_instanceMutex);
  EndWorkers(0);
}

SIZE OuterSizeForDpi(UINT dpi) {
  RECT r{0, 0, MulDiv(kClientWidthDip, static_cast<int>(dpi), 96),
         MulDiv(kClientHeightDip, static_cast<int>(dpi), 96)};
  AdjustWindowRectExForDpi(&r, kMainWindowStyle, FALSE, 0, dpi);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  // Answered before anything else, beside a running instance too, on the console the program
  // was started from (it has no console of its own).
  if (HasOption(u"--help")) {
    WriteToTerminal(TerminalStream::kOutput,
                    std::string("Usage: quorven-link.exe [OPTION]...\n\n") + kOptionsHelpText);
    return 0;
  }
  if (HasOption(u"--version")) {
    WriteToTerminal(TerminalStream::kOutput, std::string("QUORVEN Link ") + kVersionText + "\n");
    return 0;
  }

  // Single instance per signed-in user; a second start brings the first to the front.
  g_instanceMutex = CreateMutexW(nullptr, TRUE, kInstanceMutexName);
  int instanceNumber = 1;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (!HasOption(u"--allow-second")) {
      HWND running = FindWindowW(kWindowClassName, nullptr);
      if (running) {
        ShowWindow(running, SW_RESTORE);
        SetForegroundWindow(running);
      }
      WriteToTerminal(TerminalStream::kErrors, std::string("QUORVEN Link is already running") +
                                                   (running ? "; its window is brought to the front" : "") +
                                                   ". --allow-second starts another one beside it.\n");
      return 0;
    }
    instanceNumber = TakeInstanceNumber();
  }

  // Log. A program without a console of its own echoes into the one it was started from.
  if (HasOption(u"--console")) AttachParentConsole();
  WideString logPath;
  const std::string logNote = OpenRunLog(OptionValue(u"--log"), DefaultLogPath(instanceNumber), logPath);
  Log("QUORVEN Link for Windows %s starting", kVersionText);
  if (!logNote.empty()) Notice("%s", logNote.c_str());

  // Process set-up.
  timeBeginPeriod(1);
  KeepTimerResolution(LookUpSetProcessInformation());
  KeepExecutionSpeed(LookUpSetProcessInformation());
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof icc;  // 8 bytes
  icc.dwICC = ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&icc);
  AddEmbeddedFont(instance);

  // Options the window and the workers read, and what was ignored of them.
  const StartupOptions options = ReadStartupOptions();
  for (const std::string& note : options.notes) Notice("%s", note.c_str());

  // Window class.
  RegisterWindowClass(instance);

  // Callback wiring between the process-wide objects. The link's network threads post to the
  // window, whose handle WM_CREATE stores before the link starts.
  LinkToWindow toWindow;
  toWindow.state = [](bool connected, const std::string& peer) { PostLinkState(MainWindow, connected, peer); };
  toWindow.command = [](const std::string& json) { PostLinkCommand(MainWindow, json); };
  WireWorkers(options, toWindow);
  MainWindowLogic logic(MainWindowHost(), ProcessWorkers(), SharedSourceSettings(), SharedLevelMeters(),
                        SharedLinkStats(), SharedSendSound());
  logic.SetTestTakeSeconds(options.testTakeSeconds);
  AttachWindowLogic(logic);
  SetRunEnd(EndRun);

  // The window, sized for the system DPI.
  const UINT systemDpi = GetDpiForSystem();
  CurrentDpi = systemDpi;
  const SIZE outer = OuterSizeForDpi(CurrentDpi);
  HWND window = CreateWindowExW(0, kWindowClassName, kWindowTitle, kMainWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                outer.cx, outer.cy, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;

  // Keep the window itself out of the captured picture, where this Windows can; its own
  // redrawing then changes nothing a capture shows.
  if (ExcludeFromCapture(window)) SetWindowLeftOutOfCapture(window);

  // The window opened on a monitor with another scale: fit it to that DPI.
  const UINT windowDpi = GetDpiForWindow(window);
  if (windowDpi != systemDpi) {
    CurrentDpi = windowDpi;
    const SIZE refit = OuterSizeForDpi(CurrentDpi);
    SetWindowPos(window, nullptr, 0, 0, refit.cx, refit.cy, SWP_NOZORDER | SWP_NOMOVE);
    BuildFonts();
    LayoutControls();
  }

  // Phone link.
  StartPhoneLink(options);
  // What the window shows under its footer, in the log and on a console it was started from.
  Notice("window: %s", ToUtf8(ChooseAddressLine(ProcessWorkers().LinkAddress()).text).c_str());

  // Display picker, its enabled state, the video and sound sources.
  logic.StartSources();

  // Global hotkey.
  const bool hotkey = RegisterHotKey(window, HOTKEY_TAKE, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'R') != FALSE;
  if (!hotkey) Log("hotkey Ctrl+Alt+R is taken by another app");
  logic.SetHotkeyRegistered(hotkey);

  // Optional timers.
  if (options.haveQuitAfter) SetTimer(window, TIMER_QUIT, QuitTimerPeriodMs(options.quitAfterSeconds), nullptr);
  if (options.stats) SetTimer(window, TIMER_STATS, kStatsPeriodMs, nullptr);

  // Show and run; IsDialogMessageW gives Tab between the controls.
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  EndRun();
  return 0;
}
