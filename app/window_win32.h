// The main window: its handle, the DPI it is drawn at, and its window procedure.
#pragma once

#include <windows.h>

#include "app/startup_options.h"

extern HWND MainWindow;
extern UINT CurrentDpi;  // every device-independent length is MulDiv(v, CurrentDpi, 96)

constexpr const wchar_t* kWindowClassName = L"QuorvenLinkWnd";
constexpr const wchar_t* kWindowTitle = L"QUORVEN Link";
constexpr DWORD kMainWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Fonts and control placement for CurrentDpi; BuildFonts always comes before LayoutControls.
void BuildFonts();
void LayoutControls();

// Start-up steps around the window: the callback wiring (before the window exists; the link's
// callbacks post to MainWindow), the link start, the display picker with its enabled state,
// and the first source.
void WireMainWindow(const StartupOptions& options);
void StartMainWindowLink(const StartupOptions& options);
void FillMainWindowPicker();
void ApplyMainWindowSource();
