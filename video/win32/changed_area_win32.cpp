#include "video/win32/changed_area_win32.h"

#include <cstring>

bool ChangedOnlyWithin(IDXGIOutputDuplication* duplication, const DXGI_OUTDUPL_FRAME_INFO& info, const RECT& area,
                       std::vector<uint8_t>& scratch) {
  // TotalMetadataBufferSize holds both kinds of rectangles; each call says in bytes what it
  // filled (or needs).
  if (info.TotalMetadataBufferSize == 0) return false;
  if (scratch.size() < info.TotalMetadataBufferSize) scratch.resize(info.TotalMetadataBufferSize);
  const UINT size = static_cast<UINT>(scratch.size());
  UINT used = 0;
  if (FAILED(
          duplication->GetFrameMoveRects(size, reinterpret_cast<DXGI_OUTDUPL_MOVE_RECT*>(scratch.data()), &used)) ||
      used != 0) {
    return false;
  }
  if (FAILED(duplication->GetFrameDirtyRects(size, reinterpret_cast<RECT*>(scratch.data()), &used)) || used == 0) {
    return false;
  }
  for (UINT at = 0; at + sizeof(RECT) <= used; at += sizeof(RECT)) {
    RECT r;
    std::memcpy(&r, scratch.data() + at, sizeof r);
    if (r.left < area.left || r.top < area.top || r.right > area.right || r.bottom > area.bottom) return false;
  }
  return true;
}
