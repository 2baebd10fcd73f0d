// Media Foundation's functions, looked up at run time. The N and KN editions of Windows come
// without Media Foundation until the Media Feature Pack is installed, and an exe that imports
// MFPlat.DLL is refused by the loader there before any of its code runs ("MFPlat.DLL was not
// found"): without it the program still starts, shows the screen's way to the phone is missing
// and says how to get it.
#pragma once

#include <windows.h>
#include <mfapi.h>

#include "base/text.h"

struct MediaFoundationApi {
  decltype(&MFStartup) startup = nullptr;
  decltype(&MFShutdown) shutdown = nullptr;
  decltype(&MFTEnumEx) enumTransforms = nullptr;
  decltype(&MFCreateMediaType) createMediaType = nullptr;
  decltype(&MFCreateSample) createSample = nullptr;
  decltype(&MFCreateMemoryBuffer) createMemoryBuffer = nullptr;
  // Why a function is missing: the error of the library's loading or of its lookup.
  DWORD missingError = 0;

  bool Complete() const {
    return startup && shutdown && enumTransforms && createMediaType && createSample && createMemoryBuffer;
  }
};

// The encoder status while Media Foundation is missing.
constexpr const char16_t* kNoMediaFoundationStatus =
    u"no Media Foundation: install the Media Feature Pack (Settings > Apps > Optional features)";

// Looks the functions up in the system's mfplat.dll, once for the process; the library stays
// loaded until the process ends.
const MediaFoundationApi& MediaFoundation();
