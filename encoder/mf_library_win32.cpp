#include "encoder/mf_library_win32.h"

namespace {

template <typename Function>
void Resolve(HMODULE module, const char* name, Function& function, DWORD& missingError) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!function && !missingError) missingError = GetLastError();
}

MediaFoundationApi Load() {
  MediaFoundationApi api;
  // Only the system's copy: an mfplat.dll beside the exe must not be picked up.
  const HMODULE module = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    api.missingError = GetLastError();
    return api;
  }
  Resolve(module, "MFStartup", api.startup, api.missingError);
  Resolve(module, "MFShutdown", api.shutdown, api.missingError);
  Resolve(module, "MFTEnumEx", api.enumTransforms, api.missingError);
  Resolve(module, "MFCreateMediaType", api.createMediaType, api.missingError);
  Resolve(module, "MFCreateSample", api.createSample, api.missingError);
  Resolve(module, "MFCreateMemoryBuffer", api.createMemoryBuffer, api.missingError);
  return api;
}

}  // namespace

const MediaFoundationApi& MediaFoundation() {
  static const MediaFoundationApi api = Load();
  return api;
}
