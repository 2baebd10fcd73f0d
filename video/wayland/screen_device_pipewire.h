// The screen device of a Wayland desktop: the PipeWire video stream of the session that the
// screencast portal granted (ScreenCastBroker).
#pragma once

#include <memory>

#include "video/screen_device.h"
#include "video/wayland/screencast_broker.h"

std::unique_ptr<ScreenDevice> CreatePipeWireScreenDevice(const DisplayTarget& display, ScreenCastBroker& broker);
