// The WASAPI device's entry beyond the system's factory: where its device enumerator comes
// from, so that the tests can hand it scripted endpoints.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

#include <memory>

#include "audio/sound_device.h"

// Fills *enumerator with a new reference, or fails with the HRESULT of the attempt.
using EnumeratorSource = HRESULT (*)(IMMDeviceEnumerator** enumerator);

std::unique_ptr<SoundDevice> CreateWasapiSoundDevice(EnumeratorSource source);
