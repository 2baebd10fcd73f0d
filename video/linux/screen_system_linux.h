// Which capture a Linux session gets: the screencast portal and PipeWire on a Wayland desktop
// whose portal offers ScreenCast, X11 otherwise. Decided once at start-up, before the
// display list or a device is used (EnumerateDisplays and CreateScreenDevice follow it).
#pragma once

#include <functional>

#include "video/wayland/screencast_rules.h"

// Reads the session's environment, asks the portal what it offers, logs the choice and the
// reason.
BackendChoice SelectScreenBackend();
bool UsingScreenCastPortal();
// Told (on another thread) when the portal's answer or the shared output's size changes
// what the display list shows; the program takes it as a display change.
void SetScreenChangeHandler(std::function<void()> changed);
