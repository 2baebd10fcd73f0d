// The window's colours. Portable so that the choices of what to draw can be tested without
// GDI; the Win32 painter turns each into a COLORREF.
#pragma once

#include <cstdint>

struct RgbColour {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  // Not a and b: clang's -Wshadow counts the field b as shadowed by a parameter b.
  friend bool operator==(RgbColour x, RgbColour y) { return x.r == y.r && x.g == y.g && x.b == y.b; }
  friend bool operator!=(RgbColour x, RgbColour y) { return !(x == y); }
};

constexpr RgbColour kWhite{255, 255, 255};        // window background, take-button text
constexpr RgbColour kCardColour{243, 244, 246};   // cards, check-box ground, the button's surround
constexpr RgbColour kInkColour{20, 33, 61};       // title, status line, "Screen", check-box text
constexpr RgbColour kMutedColour{128, 131, 140};  // subtitle, name line, labels, hint, footer
constexpr RgbColour kConnectedColour{46, 160, 90};
constexpr RgbColour kAccentColour{242, 110, 34};  // waiting dot, meter fill, idle take button
constexpr RgbColour kAlertColour{200, 66, 51};    // failures, meter near full scale, recording
constexpr RgbColour kMeterTrackColour{222, 224, 228};
constexpr RgbColour kDisabledColour{190, 192, 198};
