// What the sync test pattern needs of a picture to draw into: solid rectangles, one line of
// centred text and the pixels. GDI on a DIB section on Windows; a plain buffer with FreeType
// text on Linux.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/text.h"

// Colours are COLORREF values, 0x00BBGGRR, on every system.
using CanvasColor = uint32_t;

struct CanvasRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct CanvasStyle {
  std::vector<CanvasColor> fillColors;  // every colour FillRect will be given
  CanvasColor textColor = 0;
  int32_t textHeight = 0;  // character height in pixels, internal leading excluded
};

class PatternCanvas {
 public:
  virtual ~PatternCanvas() = default;
  // Makes the width x height picture and the drawing objects of style. False when the
  // picture could not be made; nothing may be drawn then.
  virtual bool Open(int32_t width, int32_t height, const CanvasStyle& style) = 0;
  virtual void FillRect(const CanvasRect& rect, CanvasColor color) = 0;
  // One line, centred both ways in rect, in the style's text colour, transparent background.
  virtual void DrawCenteredText(const WideString& text, const CanvasRect& rect) = 0;
  // Finishes pending drawing so that Pixels can be read.
  virtual void Flush() = 0;
  // Rows top to bottom, Stride bytes apart, bytes B, G, R, X per pixel.
  virtual const uint8_t* Pixels() const = 0;
  virtual int32_t Stride() const = 0;
  // Releases the picture and the drawing objects.
  virtual void Close() = 0;
};

using PatternCanvasFactory = std::unique_ptr<PatternCanvas> (*)();

// The canvas of this system: GDI on Windows, a buffer with FreeType text on Linux.
std::unique_ptr<PatternCanvas> CreatePatternCanvas();
