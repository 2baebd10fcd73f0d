// Decisions of capture on a Wayland desktop that do not depend on D-Bus or PipeWire: which
// capture the session gets, the portal's object paths, the cursor mode, where the restore
// token lives and what a token may look like.
#pragma once

#include <cstdint>
#include <string>

constexpr const char* kScreenSharingRefusedText = "Screen sharing was not allowed on this desktop";
constexpr const char* kScreenSharingAskingText = "Waiting for the desktop to allow screen sharing";

// Ask for the permission to be kept until the user revokes it, so that the desktop asks once.
constexpr uint32_t kPersistUntilRevoked = 2;
constexpr uint32_t kCursorHidden = 1;
constexpr uint32_t kCursorEmbedded = 2;
constexpr uint32_t kSourceMonitor = 1;

enum class ScreenBackend { X11, Portal };

struct SessionFacts {
  std::string sessionType;     // XDG_SESSION_TYPE, empty when unset
  std::string waylandDisplay;  // WAYLAND_DISPLAY, empty when unset
  bool portalOffersScreenCast = false;
  uint32_t portalVersion = 0;
};

struct BackendChoice {
  ScreenBackend backend = ScreenBackend::X11;
  std::string reason;  // for the log line naming the choice
};

bool IsWaylandSession(const SessionFacts& facts);
BackendChoice ChooseScreenBackend(const SessionFacts& facts);

// The pointer drawn into the frames by the compositor where it can, else none: our own
// drawing needs the pointer's place, which a Wayland client is not told.
uint32_t ChooseCursorMode(uint32_t availableModes);

// "/org/freedesktop/portal/desktop/request/SENDER/TOKEN", SENDER the connection's unique
// name without the ':' and with '.' as '_'. The portal makes its Request object there, so a
// client subscribes to its Response before the call, without waiting for the reply's path.
std::string PortalRequestPath(const std::string& uniqueName, const std::string& token);

// Tokens are ours to choose; they must be valid object-path elements ([A-Za-z0-9_]).
std::string PortalToken(const char* what, uint32_t serial);

// $XDG_STATE_HOME/quorven-link/screencast-token, with ~/.local/state for an unset or
// relative XDG_STATE_HOME; empty when neither gives an absolute folder.
std::string RestoreTokenPath(const char* stateHome, const char* home);

// A token read back from the file is passed to the portal: only printable ASCII without
// spaces, of a sane length, is passed on (the portal's are UUIDs).
bool IsUsableRestoreToken(const std::string& token);
