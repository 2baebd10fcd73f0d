// Where an acquired frame changed the desktop, read from the frame's metadata (its dirty and
// move rectangles) before the frame is released.
#pragma once

#include <windows.h>
#include <dxgi1_2.h>

#include <cstdint>
#include <vector>

// True when the frame moved nothing and every rectangle it changed lies within area (in the
// coordinates of the duplicated image). A frame that names no change, or whose metadata cannot
// be read, is not one. scratch holds the rectangles, kept by the caller from frame to frame.
bool ChangedOnlyWithin(IDXGIOutputDuplication* duplication, const DXGI_OUTDUPL_FRAME_INFO& info, const RECT& area,
                       std::vector<uint8_t>& scratch);
