// The pointer as desktop duplication describes it, drawn into a BGRX canvas as the screen shows
// it. Drawing the system's own shape at the output's own scale keeps the pointer's size right
// with a larger pointer chosen in the settings and on displays of mixed DPI, where a cursor
// handle drawn with GDI may come at another size.
#pragma once

#include <cstdint>
#include <vector>

// The three kinds of DXGI_OUTDUPL_POINTER_SHAPE_TYPE (its documentation):
// - Monochrome: "a 1 bits per pixel (bpp) device independent bitmap (DIB) format AND mask that
//   is followed by another 1 bpp DIB format XOR mask of the same size";
// - Color: "a 32 bpp ARGB DIB", blended by its alpha (as the system's duplication sample draws
//   it, source alpha over the desktop);
// - MaskedColor: 32 bpp ARGB whose alpha is a mask: "When the mask value is 0, the RGB value
//   should replace the screen pixel. When the mask value is 0xFF, an XOR operation is performed
//   on the RGB value and the screen pixel".
enum class PointerShapeKind { Monochrome, Color, MaskedColor };

struct PointerShape {
  PointerShapeKind kind = PointerShapeKind::Color;
  int32_t width = 0;
  int32_t height = 0;  // the pointer's rows; a monochrome bitmap holds twice as many, both masks
  int32_t pitch = 0;   // bytes from one row of the bitmap to the next
  std::vector<uint8_t> bits;
};

// Draws shape with its top-left at (left, top) of a width x height canvas (BGRX, stride
// width x 4), clipped to the canvas; the canvas's fourth bytes are left as they are. A shape
// whose bits are fewer than its size needs draws nothing.
void DrawPointerShape(const PointerShape& shape, int32_t left, int32_t top, uint8_t* canvas, int32_t width,
                      int32_t height);
