// The brightness at which an HDR output shows SDR content (Windows' "SDR content brightness"),
// as the scRGB value of SDR white. DISPLAYCONFIG_SDR_WHITE_LEVEL's SDRWhiteLevel is "a
// multiplier of 80 nits, multiplied by 1000" (its documentation): 1000 is 80 nits, scRGB 1.0;
// 2500 is 200 nits, scRGB 2.5.
#pragma once

#include <windows.h>
#include <dxgi.h>

#include "base/repeat_log.h"
#include "video/convert/scrgb_to_srgb.h"
#include "video/win32/screen_system_calls_win32.h"

// The output is named by its GDI device name (DXGI_OUTPUT_DESC's DeviceName, "\\.\DISPLAY1"),
// found among the active paths' sources; the level is asked of that path's target. The
// system's code (ERROR_SUCCESS when white was set; ERROR_NOT_FOUND when no active path shows
// the output).
LONG ReadSdrWhite(const ScreenSystemCalls& calls, const wchar_t* gdiDeviceName, float& white);

// An HDR desktop's images mapped to SDR at the output's level: read at the first copy of each
// duplication and every 2 s after, since the user may move the "SDR content brightness" slider
// during a take, which the duplication does not report. An output whose level cannot be read
// keeps the last one known, 80 nits (scRGB 1.0) at first. The level is written to the log at
// the first read of each duplication and when it changes.
class SdrWhiteMapping {
 public:
  // A new duplication: the level is read again at its first copy.
  void Restart() { read_ = false; }
  // Before a copy of half floats from output.
  void Refresh(const ScreenSystemCalls& calls, IDXGIOutput* output);
  const ScrgbToSrgb& Converter() const { return convert_; }

 private:
  ScrgbToSrgb convert_;
  WCHAR outputName_[32] = {};
  double readAt_ = 0.0;
  bool read_ = false;
  RepeatLog log_;
};
