#include "program/process_setup_win32.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "base/log.h"

#ifndef PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION
#define PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION 0x4  // Windows 11; older headers lack it
#endif
#ifndef WDA_EXCLUDEFROMCAPTURE
#define WDA_EXCLUDEFROMCAPTURE 0x00000011  // Windows 10 2004; older headers lack it
#endif

namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);

template <typename Function>
Function LookUp(const wchar_t* module, const char* name) {
  const HMODULE loaded = GetModuleHandleW(module);
  return loaded ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(loaded, name))) : nullptr;
}

}  // namespace

uint32_t ReadWindowsBuild() {
  const auto getVersion = LookUp<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
  if (!getVersion) return 0;
  RTL_OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (getVersion(&info) != 0) return 0;  // STATUS_SUCCESS
  return info.dwBuildNumber;
}

bool ExcludeFromCapture(HWND window, uint32_t (*readBuild)()) {
  const uint32_t build = readBuild ? readBuild() : 0;
  if (build != 0 && build < kExcludeFromCaptureBuild) {
    Log("window: exclude-from-capture left off on Windows build %u (before %u it shows the window as a black box)",
        static_cast<unsigned>(build), static_cast<unsigned>(kExcludeFromCaptureBuild));
    return false;
  }
  if (!SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE)) {
    Log("window: exclude-from-capture not available");
    return false;
  }
  return true;
}

SetProcessInformationFunction LookUpSetProcessInformation() {
  return LookUp<SetProcessInformationFunction>(L"kernel32.dll", "SetProcessInformation");
}

namespace {

// The bit in ControlMask says which policy is set; 0 in StateMask turns it off. False, with
// the system's error logged after what, when refused.
bool TurnThrottlingOff(SetProcessInformationFunction setInformation, ULONG policy, const char* what) {
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  state.ControlMask = policy;
  state.StateMask = 0;
  if (setInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state)) return true;
  Log("%s failed (error %lu)", what, static_cast<unsigned long>(GetLastError()));
  return false;
}

}  // namespace

bool KeepTimerResolution(SetProcessInformationFunction setInformation) {
  if (!setInformation) {
    Log("timer: this Windows has no SetProcessInformation; a hidden window may get coarser timers");
    return false;
  }
  // The system then always honours the timer resolution this process asks for.
  return TurnThrottlingOff(setInformation, PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION,
                           "timer: keeping the timer resolution of a hidden window");
}

bool KeepExecutionSpeed(SetProcessInformationFunction setInformation) {
  if (!setInformation) return false;
  return TurnThrottlingOff(setInformation, PROCESS_POWER_THROTTLING_EXECUTION_SPEED,
                           "power: keeping full speed behind other windows");
}

void AttachParentConsole() {
  const HANDLE given = GetStdHandle(STD_OUTPUT_HANDLE);
  if (given && given != INVALID_HANDLE_VALUE) return;
  // Already attached (ERROR_ACCESS_DENIED) is as good: Wine attaches a windowed child to its
  // parent's console without giving it the console's handles.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  SetStdHandle(STD_OUTPUT_HANDLE, console);
  SetStdHandle(STD_ERROR_HANDLE, console);
  // The C library's stdout of a program started without handles has no descriptor, and
  // freopen refuses such a stream in some C libraries (Wine's): the echo gets a stream of
  // its own on the console instead.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_TEXT | _O_WRONLY);
  std::FILE* stream = descriptor >= 0 ? _fdopen(descriptor, "w") : nullptr;
  if (stream) LogEchoTo(stream);
}
