#include "video/wayland/screencast_rules.h"

namespace {

constexpr size_t kRestoreTokenLimit = 256;

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

}  // namespace

bool IsWaylandSession(const SessionFacts& facts) {
  return facts.sessionType == "wayland" || !facts.waylandDisplay.empty();
}

BackendChoice ChooseScreenBackend(const SessionFacts& facts) {
  BackendChoice choice;
  if (!IsWaylandSession(facts)) {
    choice.reason = facts.sessionType.empty() ? "no Wayland session" : "session type " + facts.sessionType;
    return choice;
  }
  const std::string why = facts.sessionType == "wayland" ? "XDG_SESSION_TYPE=wayland" : "WAYLAND_DISPLAY is set";
  if (!facts.portalOffersScreenCast) {
    choice.reason = "Wayland session (" + why + ") but the desktop portal offers no ScreenCast";
    return choice;
  }
  choice.backend = ScreenBackend::Portal;
  choice.reason = "Wayland session (" + why + "), the desktop portal offers ScreenCast version " +
                  std::to_string(facts.portalVersion);
  return choice;
}

uint32_t ChooseCursorMode(uint32_t availableModes) {
  return (availableModes & kCursorEmbedded) ? kCursorEmbedded : kCursorHidden;
}

std::string PortalRequestPath(const std::string& uniqueName, const std::string& token) {
  std::string sender;
  for (char c : uniqueName) {
    if (c == ':') continue;
    sender += c == '.' ? '_' : c;
  }
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

std::string PortalToken(const char* what, uint32_t serial) {
  return std::string("quorven_") + what + "_" + std::to_string(serial);
}

std::string RestoreTokenPath(const char* stateHome, const char* home) {
  std::string folder;
  if (IsAbsolute(stateHome)) {
    folder = stateHome;
  } else if (IsAbsolute(home)) {
    folder = std::string(home) + "/.local/state";
  } else {
    return std::string();
  }
  return folder + "/quorven-link/screencast-token";
}

bool IsUsableRestoreToken(const std::string& token) {
  if (token.empty() || token.size() > kRestoreTokenLimit) return false;
  for (char c : token) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}
