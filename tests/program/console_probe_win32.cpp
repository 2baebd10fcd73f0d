// Starts a program the way a console starts a windowed one on Windows: inside a console of
// the probe's own, but with no standard handles (STARTF_USESTDHANDLES with none given). When
// the program has ended, or after the time limit, the probe writes the console's text to its
// own standard output, one line per console row.
//   qv-console-probe SECONDS PROGRAM [ARGS...]
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::wstring Quoted(const wchar_t* arg) { return L"\"" + std::wstring(arg) + L"\""; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const DWORD limitMs = static_cast<DWORD>(_wtoi(argv[1])) * 1000;
  FreeConsole();
  if (!AllocConsole()) return 3;

  std::wstring command = Quoted(argv[2]);
  for (int i = 3; i < argc; ++i) command += L" " + Quoted(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and none: a windowed program gets none either
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return 4;
  }
  const bool ended = WaitForSingleObject(process.hProcess, limitMs) == WAIT_OBJECT_0;

  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) return 5;
  std::string text;
  std::wstring row(static_cast<size_t>(info.dwSize.X), L' ');
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    DWORD got = 0;
    ReadConsoleOutputCharacterW(screen, &row[0], static_cast<DWORD>(row.size()), COORD{0, y}, &got);
    std::wstring line = row.substr(0, got);
    while (!line.empty() && line.back() == L' ') line.pop_back();
    for (wchar_t c : line) text.push_back(c < 128 ? static_cast<char>(c) : '?');
    text.push_back('\n');
  }
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  if (!ended) TerminateProcess(process.hProcess, 1);
  return ended ? 0 : 6;
}
