// The size frames are encoded at for a display of a given size.
#pragma once

#include <cstdint>

struct CodedSize {
  int32_t width;
  int32_t height;
};

// Only the width is limited, to kMaxCodedWidth, with the aspect kept; both sides are then
// made even by rounding down, as NV12 and the encoder need. So 3840x2160 and 2560x1440 give
// 1920x1080, 1365x767 gives 1364x766 and a portrait 1080x1920 stays as it is.
constexpr int32_t kMaxCodedWidth = 1920;
CodedSize ComputeCodedSize(int32_t width, int32_t height);
