// The display keeper of an X session: the screen saver extension's suspension (which also
// holds off DPMS's power saving), on a connection of its own. The suspension ends with the
// connection, so a program that dies leaves nothing behind, as a Windows thread's request
// ends with the thread.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include "base/log.h"
#include "window/display_keeper.h"

namespace {

class ScreenSaverKeeper : public DisplayKeeper {
 public:
  ~ScreenSaverKeeper() override { KeepDisplayOn(false); }

  void KeepDisplayOn(bool on) override {
    if (on == (display_ != nullptr)) return;
    if (!on) {
      XScreenSaverSuspend(display_, False);
      XCloseDisplay(display_);
      display_ = nullptr;
      return;
    }
    Display* display = XOpenDisplay(nullptr);
    int event = 0;
    int error = 0;
    if (!display || !XScreenSaverQueryExtension(display, &event, &error)) {
      if (display) XCloseDisplay(display);
      if (!refusalLogged_) {
        Log("window: %s, so the display is not kept on",
            display ? "this X server has no screen saver extension" : "no X display");
      }
      refusalLogged_ = true;
      return;
    }
    XScreenSaverSuspend(display, True);
    XFlush(display);
    display_ = display;
  }

 private:
  Display* display_ = nullptr;
  bool refusalLogged_ = false;
};

}  // namespace

std::unique_ptr<DisplayKeeper> CreateDisplayKeeper() { return std::make_unique<ScreenSaverKeeper>(); }
