// Process-level shims for Windows: the command line and the log file stream.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "base/options.h"
#include "base/os_services.h"

std::vector<WideString> PlatformCommandLine() {
  std::vector<WideString> elements;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return elements;
  for (int i = 0; i < count; ++i) {
    const wchar_t* a = argv[i];
    elements.emplace_back(a, a + wcslen(a));
  }
  LocalFree(argv);
  return elements;
}

namespace {

// A console takes the text as UTF-16, whatever its code page; a file or pipe gets UTF-8.
// Lines end with CR LF either way, as Windows text does.
void WriteText(HANDLE to, const std::string& text) {
  std::string crlf;
  for (const char c : text) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(to, &mode)) {
    const WideString wide = ToWide(crlf);
    const std::wstring w(wide.begin(), wide.end());
    WriteConsoleW(to, w.c_str(), static_cast<DWORD>(w.size()), &written, nullptr);
  } else {
    WriteFile(to, crlf.data(), static_cast<DWORD>(crlf.size()), &written, nullptr);
  }
}

}  // namespace

void WriteToTerminal(TerminalStream stream, const std::string& text) {
  const HANDLE given = GetStdHandle(stream == TerminalStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (given && given != INVALID_HANDLE_VALUE) {
    WriteText(given, text);
    return;
  }
  // The console is attached for this text only: a program attached to a console is ended
  // when that console is closed, and this one has a window of its own to live on.
  // ERROR_ACCESS_DENIED means attached already (Wine attaches a windowed child to its
  // parent's console without giving it the console's handles).
  const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
  if (!attached && GetLastError() != ERROR_ACCESS_DENIED) return;
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (console != INVALID_HANDLE_VALUE) {
    WriteText(console, text);
    CloseHandle(console);
  }
  if (attached) FreeConsole();
}

std::FILE* OpenTextFileForWriting(const WideString& path) {
  const std::wstring p(path.begin(), path.end());
  // Text mode: each line ends with CR LF on disk.
  return _wfopen(p.c_str(), L"w");
}

bool MoveFileOver(const WideString& from, const WideString& to) {
  const std::wstring f(from.begin(), from.end());
  const std::wstring t(to.begin(), to.end());
  return MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

LocalTimeOfDay ReadLocalTimeOfDay() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

void SetCurrentThreadPriority(ThreadPriority priority) {
  int value = THREAD_PRIORITY_NORMAL;
  if (priority == ThreadPriority::AboveNormal) value = THREAD_PRIORITY_ABOVE_NORMAL;
  if (priority == ThreadPriority::TimeCritical) value = THREAD_PRIORITY_TIME_CRITICAL;
  SetThreadPriority(GetCurrentThread(), value);
}

void EndProcessNow(int exitCode) {
  std::fflush(nullptr);
  // Not ExitProcess: it kills the other threads wherever they are and then runs every DLL's
  // detach code, which can wait forever on a lock a killed thread held (a Media Foundation
  // call of the encoder thread, say). Terminating runs no code of anyone's.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  ExitProcess(static_cast<UINT>(exitCode));  // not reached: termination of oneself does not return
}
