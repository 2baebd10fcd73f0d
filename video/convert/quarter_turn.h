// Where the pixels of a picture turned by whole quarter turns come from, shared by the copies
// that turn the desktop image of a rotated screen into the canvas.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// A source of sourceWidth x sourceHeight turned quarterTurns clockwise (any value counts
// modulo 4) into a destination of destinationWidth x destinationHeight: the rectangle both
// hold, at the destination's top-left.
struct QuarterTurn {
  QuarterTurn(int32_t fromWidth, int32_t fromHeight, int32_t quarterTurns, int32_t toWidth, int32_t toHeight)
      : turns(((quarterTurns % 4) + 4) % 4), sourceWidth(fromWidth), sourceHeight(fromHeight) {
    const bool sideways = turns % 2 == 1;
    width = std::min(toWidth, sideways ? fromHeight : fromWidth);
    height = std::min(toHeight, sideways ? fromWidth : fromHeight);
  }

  // The turn of a copy from rows sourcePitch bytes apart of bytesPerPixel each: nothing to
  // write (width and height 0) when either picture is absent or empty. A row never reaches past
  // its pitch, whatever the width says.
  static QuarterTurn ForCopy(const uint8_t* source, size_t sourcePitch, size_t bytesPerPixel, int32_t sourceWidth,
                             int32_t sourceHeight, int32_t quarterTurns, const uint8_t* destination,
                             int32_t destinationWidth, int32_t destinationHeight) {
    const int32_t rowPixels = static_cast<int32_t>(std::min<size_t>(sourcePitch / bytesPerPixel, INT32_MAX));
    sourceWidth = std::min(sourceWidth, rowPixels);
    if (!source || !destination || sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 ||
        destinationHeight <= 0) {
      return QuarterTurn(0, 0, 0, 0, 0);
    }
    return QuarterTurn(sourceWidth, sourceHeight, quarterTurns, destinationWidth, destinationHeight);
  }

  // The source pixel that the turns bring to (x, y) of the destination: one turn puts the
  // source's top-left at the destination's top-right, two at the bottom-right, three at the
  // bottom-left.
  void SourceOf(int32_t x, int32_t y, int32_t& sx, int32_t& sy) const {
    if (turns == 0) {
      sx = x;
      sy = y;
    } else if (turns == 1) {
      sx = y;
      sy = sourceHeight - 1 - x;
    } else if (turns == 2) {
      sx = sourceWidth - 1 - x;
      sy = sourceHeight - 1 - y;
    } else {
      sx = sourceWidth - 1 - y;
      sy = x;
    }
  }

  int32_t turns;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t width = 0;  // of the rectangle written
  int32_t height = 0;
};
