#include "video/convert/scale_coded_size.h"

namespace {

// Twice the integer part of half of v: v made even by rounding toward zero.
int32_t EvenDown(double v) { return 2 * static_cast<int32_t>(v * 0.5); }

}  // namespace

CodedSize ComputeCodedSize(int32_t width, int32_t height) {
  if (width > kMaxCodedWidth) {
    const double scaledHeight = static_cast<double>(height) * kMaxCodedWidth / width;
    return {EvenDown(kMaxCodedWidth), EvenDown(scaledHeight)};
  }
  return {EvenDown(width), EvenDown(height)};
}
