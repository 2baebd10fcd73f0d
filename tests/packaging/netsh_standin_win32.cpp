// Stands in for netsh.exe in a test prefix's system32: appends its whole command line, one line
// a call, to C:\netsh-calls.txt and exits with the number in C:\netsh-exit.txt (0 without it),
// so that a test sees exactly what an installer asked of the firewall and can make it fail.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain() {
  if (FILE* calls = _wfopen(L"C:\\netsh-calls.txt", L"ab")) {
    const wchar_t* line = GetCommandLineW();
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    if (size > 1) {
      char* text = new char[static_cast<size_t>(size)];
      WideCharToMultiByte(CP_UTF8, 0, line, -1, text, size, nullptr, nullptr);
      std::fprintf(calls, "%s\n", text);
      delete[] text;
    }
    std::fclose(calls);
  }
  int code = 0;
  if (FILE* wanted = _wfopen(L"C:\\netsh-exit.txt", L"rb")) {
    if (std::fscanf(wanted, "%d", &code) != 1) code = 0;
    std::fclose(wanted);
  }
  return code;
}
