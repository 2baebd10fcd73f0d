#include "window/linux/hotkey_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>

#include "base/log.h"
#include "window/front_end_keys.h"

namespace {

constexpr int kPollMs = 100;
constexpr auto kJoinLimit = std::chrono::milliseconds(1000);

// A grab must name the lock modifiers exactly, so the combination is grabbed with every mix
// of Caps Lock and Num Lock (Mod2 on common layouts).
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kTakeModifiers = ControlMask | Mod1Mask;

// X reports a refused grab asynchronously, through the error handler; the handler is process
// wide, so the flag is too. Only the registering thread grabs, and only during Register.
std::atomic<bool> g_grabRefused{false};

int RecordGrabError(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) g_grabRefused.store(true);
  return 0;
}

}  // namespace

void PrepareXlibForThreads() { XInitThreads(); }

bool X11Hotkey::Register(LoopPoster loop) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    Log("window: no X display, so no Ctrl+Alt+R hotkey");
    return false;
  }
  const Window root = DefaultRootWindow(display);
  const KeyCode r = XKeysymToKeycode(display, XK_r);
  g_grabRefused.store(false);
  XErrorHandler previous = XSetErrorHandler(RecordGrabError);
  for (unsigned locks : kLockVariants) {
    XGrabKey(display, r, kTakeModifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  if (r == 0 || g_grabRefused.load()) {
    XCloseDisplay(display);  // closing releases the grabs that did succeed
    Log("hotkey Ctrl+Alt+R is taken by another app");
    return false;
  }
  // Key repeat would send a release and press for every repeat; the detectable kind sends
  // presses only, and a held key must start or stop the take once.
  XkbSetDetectableAutoRepeat(display, True, nullptr);
  display_ = display;
  stop_.store(false);
  if (!thread_.Start([this, loop] { Watch(loop); })) {
    XCloseDisplay(display);
    display_ = nullptr;
    return false;
  }
  return true;
}

void X11Hotkey::Watch(const LoopPoster& loop) {
  Display* display = static_cast<Display*>(display_);
  bool held = false;  // as MOD_NOREPEAT: a held key counts once
  while (!stop_.load()) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == KeyPress && !held) {
        held = true;
        loop.Post(LoopMessage{LoopMessageType::Key, kHotkeyKeyValue, {}});
      } else if (event.type == KeyRelease) {
        held = false;
      }
    }
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    if (poll(&fd, 1, kPollMs) < 0) return;
    if (fd.revents & (POLLHUP | POLLERR)) return;
  }
}

void X11Hotkey::Unregister() {
  if (!display_) return;
  stop_.store(true);
  const bool ended = thread_.Join(kJoinLimit);
  // A watcher that did not end still holds the connection; leave it rather than pull it away.
  if (ended) XCloseDisplay(static_cast<Display*>(display_));
  display_ = nullptr;
}
