// The PulseAudio device's options beyond the system's factory (the tests use them).
#pragma once

#include <memory>

#include "audio/sound_device.h"

struct PulseDeviceOptions {
  // Skips the 48 kHz float request and records the sink's own format, as when a server
  // refuses to convert.
  bool deviceFormatOnly = false;
};

std::unique_ptr<SoundDevice> CreatePulseSoundDevice(const PulseDeviceOptions& options);
