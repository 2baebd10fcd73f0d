// The link's state and command callbacks reach the main window as posted messages that carry
// a heap copy of their text; the window procedure frees it.
#pragma once

#include <windows.h>

#include <string>

constexpr UINT WM_LINK_STATE = WM_APP + 1;    // wParam 1 connected / 0 gone, lParam peer text
constexpr UINT WM_LINK_COMMAND = WM_APP + 2;  // wParam 0, lParam the command's JSON

// Both return false when the post failed (no window yet, or it is gone); the copy is then
// freed at once instead of being lost.
bool PostLinkState(HWND target, bool connected, const std::string& peer);
bool PostLinkCommand(HWND target, const std::string& json);

// The lParam of either message: the text, empty for null. FreeLinkText releases it.
std::string LinkTextOf(LPARAM lParam);
void FreeLinkText(LPARAM lParam);

// Frees the copies still queued for a window that is going away, so none is lost with it.
void DiscardQueuedLinkTexts(HWND window);
