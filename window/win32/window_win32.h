// The main window: its handle, the DPI it is drawn at, and its window procedure.
#pragma once

#include <windows.h>

#include "window/window_host.h"
#include "window/window_logic.h"

extern HWND MainWindow;
extern UINT CurrentDpi;  // every device-independent length is MulDiv(v, CurrentDpi, 96)

constexpr const wchar_t* kWindowClassName = L"QuorvenLinkWnd";
constexpr const wchar_t* kWindowTitle = L"QUORVEN Link";
constexpr DWORD kMainWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Fonts and control placement for CurrentDpi; BuildFonts always comes before LayoutControls.
void BuildFonts();
void LayoutControls();

// The window's side of its logic: timers, controls and redraws of MainWindow.
WindowHost& MainWindowHost();
// The logic the window procedure drives, made with MainWindowHost(); attached before the
// window is created and alive until the message loop has ended.
void AttachWindowLogic(MainWindowLogic& logic);

// The end of the process's run (the "bye" line and what follows it). It runs after the message
// loop, or from WM_ENDSESSION, after which Windows may end the process at any moment; it must
// do its work only once.
void SetRunEnd(void (*end)());
