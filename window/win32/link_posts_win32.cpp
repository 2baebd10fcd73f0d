#include "window/win32/link_posts_win32.h"

#include "window/posted_text.h"

namespace {

bool PostCopy(HWND target, UINT message, WPARAM wParam, const std::string& text) {
  // PostMessageW with a null window would post to the calling network thread's own queue,
  // where nobody reads: treat it as a failed post.
  if (!target) return false;
  return PostTextCopy(text, [&](std::string* copy) {
    return PostMessageW(target, message, wParam, reinterpret_cast<LPARAM>(copy)) != FALSE;
  });
}

}  // namespace

bool PostLinkState(HWND target, bool connected, const std::string& peer) {
  return PostCopy(target, WM_LINK_STATE, connected ? 1 : 0, peer);
}

bool PostLinkCommand(HWND target, const std::string& json) { return PostCopy(target, WM_LINK_COMMAND, 0, json); }

std::string LinkTextOf(LPARAM lParam) { return PostedTextOrEmpty(reinterpret_cast<const std::string*>(lParam)); }

void FreeLinkText(LPARAM lParam) { FreePostedText(reinterpret_cast<std::string*>(lParam)); }

void DiscardQueuedLinkTexts(HWND window) {
  MSG msg;
  while (PeekMessageW(&msg, window, WM_LINK_STATE, WM_LINK_COMMAND, PM_REMOVE)) FreeLinkText(msg.lParam);
}
