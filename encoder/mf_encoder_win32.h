// The Media Foundation adapter with the two object factories it calls for every frame made
// replaceable: the system's in the program, doubles of the tests' own that fail on purpose,
// because the system's own samples and buffers never fail on request. A factory left null is
// the system's.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfobjects.h>

#include <memory>

#include "encoder/encoder_adapter.h"

struct MediaFoundationFactories {
  HRESULT(STDAPICALLTYPE* createSample)(IMFSample** sample) = nullptr;
  HRESULT(STDAPICALLTYPE* createMemoryBuffer)(DWORD length, IMFMediaBuffer** buffer) = nullptr;
};

std::unique_ptr<EncoderPlatform> CreateMediaFoundationPlatform(const MediaFoundationFactories& factories);
