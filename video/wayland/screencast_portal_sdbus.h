// The screencast portal over the session bus, by sd-bus (libsystemd): a small C API with
// bounded synchronous calls, descriptor passing and a pollable connection, and no main loop
// of its own to run beside PipeWire's.
#pragma once

#include <memory>

#include "video/wayland/screencast_portal.h"

// Null when no session bus can be reached.
std::unique_ptr<ScreenCastPortal> ConnectScreenCastPortal();
