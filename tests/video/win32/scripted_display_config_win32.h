// The display configuration as the Windows screen device reads it for the SDR white level of an
// HDR output: the active paths, each source's GDI device name and each target's level. The
// functions check what their documentation says they check (sizes, the packet's size for its
// type, the adapter and id of a source or target of the paths) and answer as it says.
#pragma once

#include <windows.h>

#include <cwchar>

#include "tests/video/win32/scripted_screen_script_win32.h"

namespace scripted_dxgi {

// Path i's source is id 10 + i and its target id 20 + i, all on one adapter.
inline constexpr LUID kConfigAdapter = {0x1234, 0};

inline LONG WINAPI ScriptedGetDisplayConfigBufferSizes(UINT32 flags, UINT32* paths, UINT32* modes) {
  Record("GetDisplayConfigBufferSizes");
  if (flags != QDC_ONLY_ACTIVE_PATHS || !paths || !modes) return ERROR_INVALID_PARAMETER;
  *paths = static_cast<UINT32>(S().configPaths.size());
  *modes = 2 * *paths;  // a source mode and a target mode for each path
  return ERROR_SUCCESS;
}

// "ERROR_INSUFFICIENT_BUFFER: The supplied path and mode buffer are too small" (QueryDisplayConfig).
inline LONG WINAPI ScriptedQueryDisplayConfig(UINT32 flags, UINT32* pathCount, DISPLAYCONFIG_PATH_INFO* paths,
                                              UINT32* modeCount, DISPLAYCONFIG_MODE_INFO* modes,
                                              DISPLAYCONFIG_TOPOLOGY_ID* topology) {
  Record("QueryDisplayConfig");
  if (flags != QDC_ONLY_ACTIVE_PATHS || !pathCount || !modeCount || topology != nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  const UINT32 needed = static_cast<UINT32>(S().configPaths.size());
  if (*pathCount < needed || *modeCount < 2 * needed) return ERROR_INSUFFICIENT_BUFFER;
  for (UINT32 i = 0; i < needed; ++i) {
    paths[i] = {};
    paths[i].sourceInfo.adapterId = kConfigAdapter;
    paths[i].sourceInfo.id = 10 + i;
    paths[i].targetInfo.adapterId = kConfigAdapter;
    paths[i].targetInfo.id = 20 + i;
    paths[i].flags = DISPLAYCONFIG_PATH_ACTIVE;
    modes[2 * i] = {};
    modes[2 * i + 1] = {};
  }
  *pathCount = needed;
  *modeCount = 2 * needed;
  return ERROR_SUCCESS;
}

inline LONG WINAPI ScriptedDisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) {
  if (!request || request->adapterId.LowPart != kConfigAdapter.LowPart ||
      request->adapterId.HighPart != kConfigAdapter.HighPart) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::vector<Script::ConfigPath>& paths = S().configPaths;
  if (request->type == DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME) {
    Record("DisplayConfigGetDeviceInfo source name");
    if (request->size != sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME)) return ERROR_INVALID_PARAMETER;
    const UINT32 i = request->id - 10;
    if (request->id < 10 || i >= paths.size()) return ERROR_INVALID_PARAMETER;
    auto* source = reinterpret_cast<DISPLAYCONFIG_SOURCE_DEVICE_NAME*>(request);
    std::wcsncpy(source->viewGdiDeviceName, paths[i].sourceName.c_str(), CCHDEVICENAME - 1);
    return ERROR_SUCCESS;
  }
  if (request->type == DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL) {
    Record("DisplayConfigGetDeviceInfo SDR white level");
    ++S().sdrWhiteReads;
    if (request->size != sizeof(DISPLAYCONFIG_SDR_WHITE_LEVEL)) return ERROR_INVALID_PARAMETER;
    const UINT32 i = request->id - 20;
    if (request->id < 20 || i >= paths.size()) return ERROR_INVALID_PARAMETER;
    if (S().sdrWhiteResult != ERROR_SUCCESS) return S().sdrWhiteResult;
    reinterpret_cast<DISPLAYCONFIG_SDR_WHITE_LEVEL*>(request)->SDRWhiteLevel = paths[i].sdrWhiteLevel;
    return ERROR_SUCCESS;
  }
  return ERROR_INVALID_PARAMETER;
}

}  // namespace scripted_dxgi
