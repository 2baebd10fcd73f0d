#include "video/win32/sdr_white_level_win32.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "base/clock.h"
#include "base/log.h"

namespace {

// A display added between the two calls makes the second one find the arrays too small.
constexpr int kQueryAttempts = 3;

constexpr double kRefreshSeconds = 2.0;

}  // namespace

LONG ReadSdrWhite(const ScreenSystemCalls& calls, const wchar_t* gdiDeviceName, float& white) {
  if (!calls.getDisplayConfigBufferSizes || !calls.queryDisplayConfig || !calls.displayConfigGetDeviceInfo) {
    return ERROR_NOT_SUPPORTED;
  }
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
  LONG result = ERROR_INSUFFICIENT_BUFFER;
  for (int attempt = 0; attempt < kQueryAttempts && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    UINT32 pathCount = 0;
    UINT32 modeCount = 0;
    result = calls.getDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount);
    if (result != ERROR_SUCCESS) return result;
    paths.resize(pathCount);
    modes.resize(modeCount);
    result =
        calls.queryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount, modes.data(), nullptr);
    paths.resize(pathCount);
  }
  if (result != ERROR_SUCCESS) return result;

  for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source = {};
    source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
    source.header.size = sizeof source;
    source.header.adapterId = path.sourceInfo.adapterId;
    source.header.id = path.sourceInfo.id;
    if (calls.displayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
    if (std::wcscmp(source.viewGdiDeviceName, gdiDeviceName) != 0) continue;

    DISPLAYCONFIG_SDR_WHITE_LEVEL level = {};
    level.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL;
    level.header.size = sizeof level;
    level.header.adapterId = path.targetInfo.adapterId;
    level.header.id = path.targetInfo.id;
    result = calls.displayConfigGetDeviceInfo(&level.header);
    if (result != ERROR_SUCCESS) return result;
    white = static_cast<float>(level.SDRWhiteLevel) / 1000.0f;
    return ERROR_SUCCESS;
  }
  return ERROR_NOT_FOUND;
}

void SdrWhiteMapping::Refresh(const ScreenSystemCalls& calls, IDXGIOutput* output) {
  const double now = MonotonicSeconds();
  const bool first = !read_;
  if (!first && now - readAt_ < kRefreshSeconds) return;
  read_ = true;
  readAt_ = now;
  if (first) {
    // The output's name, by which the display configuration knows it.
    DXGI_OUTPUT_DESC desc = {};
    if (output && SUCCEEDED(output->GetDesc(&desc))) {
      static_assert(sizeof outputName_ == sizeof desc.DeviceName, "a GDI device name");
      std::memcpy(outputName_, desc.DeviceName, sizeof outputName_);
    }
  }
  float white = 0.0f;
  const LONG result = ReadSdrWhite(calls, outputName_, white);
  if (result != ERROR_SUCCESS) {
    log_.Write(now,
               "screen: the HDR desktop's SDR white level could not be read, taking %.0f nits (display "
               "configuration %ld)",
               static_cast<double>(convert_.SdrWhite()) * 80.0, static_cast<long>(result));
    return;
  }
  log_.End();
  if (!first && white == convert_.SdrWhite()) return;
  convert_.SetSdrWhite(white);
  Log("screen: HDR desktop, SDR white at %.0f nits", static_cast<double>(convert_.SdrWhite()) * 80.0);
}
