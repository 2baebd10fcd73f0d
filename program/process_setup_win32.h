// Steps of the Windows program's set-up whose effect depends on the Windows it runs on: the
// build read for the capture exclusion, the timer resolution of a hidden window, and the
// console of "--console". The system functions that older builds lack are looked up at run
// time; tests hand in their own.
#pragma once

#include <windows.h>

#include <cstdint>

// Windows 10 2004. Before it, WDA_EXCLUDEFROMCAPTURE "will behave as if WDA_MONITOR is
// applied": the window shows as a black rectangle in the captured picture.
constexpr uint32_t kExcludeFromCaptureBuild = 19041;

// The build number from ntdll's RtlGetVersion, which reports the true version whatever the
// manifest declares; 0 when it cannot be read.
uint32_t ReadWindowsBuild();

// Keeps window out of the captured picture where this build can. On older builds the window
// is left as it is (seen in the picture, not a black box), with one log line; an unknown build
// is tried. A refusal is logged. True when the window is out of the picture.
bool ExcludeFromCapture(HWND window, uint32_t (*readBuild)() = ReadWindowsBuild);

using SetProcessInformationFunction = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
// kernel32's SetProcessInformation (Windows 8 on); null where it is missing.
SetProcessInformationFunction LookUpSetProcessInformation();

// Windows 11 stops honouring the 1 ms timer resolution of a process whose window is hidden
// or covered (15.6 ms ticks break 30 fps pacing); this opts the process out. Logs one line
// and returns false where the system cannot (no function, or the class unknown to it).
bool KeepTimerResolution(SetProcessInformationFunction setInformation);

// On battery Windows may run a process whose window is hidden or covered (behind the DAW) on
// its efficiency cores at a lower clock ("EcoQoS"), where capture and encoding fall behind
// the frame rate; this opts the process out. A call of its own: a Windows that does not know
// the timer's bit refuses a call that names it, and the speed opt-out would go with it. Logs
// one line when refused; says nothing when the function is missing (KeepTimerResolution
// says that).
bool KeepExecutionSpeed(SetProcessInformationFunction setInformation);

// For "--console" in a program without a console of its own: when standard output leads
// nowhere, the log's echo goes to the console of the program that started this one, if it
// has one. A standard output that is redirected or inherited is kept.
void AttachParentConsole();
