#include "video/win32/duplicated_pointer_win32.h"

#include <utility>
#include <vector>

void DuplicatedPointer::Take(IDXGIOutputDuplication* duplication, const DXGI_OUTDUPL_FRAME_INFO& info) {
  // "The position of the hardware cursor relative to the top-left of the adapter output", the
  // shape's top-left as the system's duplication sample draws it; "valid only if the Visible
  // member's value is set to TRUE" (DXGI_OUTDUPL_POINTER_POSITION). A pointer on another
  // output is not visible on this one.
  positionKnown_ = true;
  visible_ = info.PointerPosition.Visible != FALSE;
  position_ = info.PointerPosition.Position;
  if (info.PointerShapeBufferSize == 0) return;

  std::vector<uint8_t> bits(info.PointerShapeBufferSize);
  UINT required = 0;
  DXGI_OUTDUPL_POINTER_SHAPE_INFO shapeInfo = {};
  if (FAILED(duplication->GetFramePointerShape(static_cast<UINT>(bits.size()), bits.data(), &required, &shapeInfo))) {
    return;
  }
  PointerShape shape;
  switch (shapeInfo.Type) {
    case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME:
      shape.kind = PointerShapeKind::Monochrome;
      break;
    case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR:
      shape.kind = PointerShapeKind::MaskedColor;
      break;
    case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR:
      shape.kind = PointerShapeKind::Color;
      break;
    default:
      return;
  }
  shape.width = static_cast<int32_t>(shapeInfo.Width);
  // A monochrome shape's height counts both of its masks (the duplication sample halves it).
  shape.height =
      static_cast<int32_t>(shape.kind == PointerShapeKind::Monochrome ? shapeInfo.Height / 2 : shapeInfo.Height);
  shape.pitch = static_cast<int32_t>(shapeInfo.Pitch);
  bits.resize(required < bits.size() ? required : bits.size());
  shape.bits = std::move(bits);
  shape_ = std::move(shape);
}

void DuplicatedPointer::Draw(uint8_t* canvas, int32_t width, int32_t height) const {
  if (!Known() || !visible_) return;
  DrawPointerShape(shape_, position_.x, position_.y, canvas, width, height);
}
