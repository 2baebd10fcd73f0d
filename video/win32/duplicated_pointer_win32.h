// The pointer as desktop duplication reports it with its frames: where it is on the output,
// whether it shows there, and its shape, drawn into the canvas at the output's own scale.
#pragma once

#include <windows.h>
#include <dxgi1_2.h>

#include <cstdint>

#include "video/pointer_shape.h"

class DuplicatedPointer {
 public:
  // From an acquired frame whose LastMouseUpdateTime is not zero, before the frame is
  // released: the position, and the shape when a new one came (PointerShapeBufferSize not
  // zero). A shape that cannot be read leaves the last one.
  void Take(IDXGIOutputDuplication* duplication, const DXGI_OUTDUPL_FRAME_INFO& info);
  // A new duplication: its position is unknown until its first report; the shape is kept.
  void Restart() { positionKnown_ = false; }
  // Whether this duplication said where the pointer is and a shape is known.
  bool Known() const { return positionKnown_ && !shape_.bits.empty(); }
  // Into a width x height BGRX canvas of the output, when the pointer shows on it.
  void Draw(uint8_t* canvas, int32_t width, int32_t height) const;

 private:
  PointerShape shape_;
  bool positionKnown_ = false;
  bool visible_ = false;
  POINT position_ = {0, 0};
};
