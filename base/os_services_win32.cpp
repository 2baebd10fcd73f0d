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
