#include "encoder/mf_library_win32.h"

#include "base/system_library_win32.h"

namespace {

MediaFoundationApi Load() {
  MediaFoundationApi api;
  const HMODULE module = LoadSystemLibrary(L"mfplat.dll", api.missingError);
  if (!module) return api;
  ResolveFunction(module, "MFStartup", api.startup, api.missingError);
  ResolveFunction(module, "MFShutdown", api.shutdown, api.missingError);
  ResolveFunction(module, "MFTEnumEx", api.enumTransforms, api.missingError);
  ResolveFunction(module, "MFCreateMediaType", api.createMediaType, api.missingError);
  ResolveFunction(module, "MFCreateSample", api.createSample, api.missingError);
  ResolveFunction(module, "MFCreateMemoryBuffer", api.createMemoryBuffer, api.missingError);
  return api;
}

}  // namespace

const MediaFoundationApi& MediaFoundation() {
  static const MediaFoundationApi api = Load();
  return api;
}
