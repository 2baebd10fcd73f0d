// The main window's geometry: the rectangles painting and the meter timer use, and where the
// four controls go. Everything is drawn from one 440 x 540 DIP design scaled by the current
// DPI, each term of a sum scaled on its own so that rounding matches at every scale.
#pragma once

#include <cstdint>

struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct ControlPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct WindowLayout {
  PixelRect statusCard;
  PixelRect statusInner;
  PixelRect statusText;  // the status line, right of its dot
  PixelRect secondLine;  // the line under it: the announced name, or a problem
  PixelRect screenCard;
  PixelRect meterArea;
  PixelRect takeCard;
  PixelRect footerArea;
  PixelRect addressLine;       // under the footer: where a phone connects by address
  ControlPlace displayPicker;  // height is the drop-down's full height with its list
  ControlPlace soundCheck;
  ControlPlace patternCheck;
  ControlPlace takeButton;
};

constexpr int kClientWidthDip = 440;
constexpr int kClientHeightDip = 540;
constexpr uint32_t kDesignDpi = 96;

// a * b / c rounded half away from zero, as the Windows MulDiv rounds; -1 when c is 0.
int MulDivRound(int a, int b, int c);

// s(v): one device-independent length at dpi.
inline int ScaleDip(int dip, uint32_t dpi) {
  return MulDivRound(dip, static_cast<int>(dpi), static_cast<int>(kDesignDpi));
}

WindowLayout ComputeLayout(uint32_t dpi);
