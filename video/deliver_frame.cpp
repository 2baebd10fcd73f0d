#include "video/deliver_frame.h"

#include "base/log.h"
#include "video/convert/frame_convert.h"
#include "video/convert/halve_to_nv12.h"

double NextFrameTimestamp(double now, double captureTime, double lastTimestamp) {
  double ts = now < captureTime ? now : captureTime;
  if (lastTimestamp >= ts) ts = lastTimestamp + kMinFrameSpacing;
  return ts;
}

namespace {

void Submit(FramePipeline& p, double ts) {
  p.sink->SubmitFrame(p.nv12, p.codedWidth, p.codedHeight, ts);
  p.lastTimestamp = ts;
  p.lastSent = p.clock();
  p.delivered = true;
}

// Only the rows that changed since the last frame, widened to whole chroma row pairs; the
// rest of the NV12 buffer still holds the last frame, which showed the same pixels there.
void ConvertChangedRows(FramePipeline& p, const uint8_t* picture, int stride) {
  int32_t top = 0;
  int32_t bottom = p.codedHeight;
  const bool partial = p.delivered && p.changedRows && p.changedRows(top, bottom);
  if (!partial) {
    ConvertToNV12(picture, stride, p.codedWidth, p.codedHeight, p.nv12);
    return;
  }
  top = top < 0 ? 0 : top & ~1;
  bottom = bottom > p.codedHeight ? p.codedHeight : (bottom + 1) & ~1;
  if (bottom <= top) return;
  const size_t width = static_cast<size_t>(p.codedWidth);
  ConvertToNV12Planes(picture + static_cast<size_t>(top) * stride, stride, p.codedWidth, bottom - top,
                      p.nv12 + top * width, p.nv12 + width * p.codedHeight + (top / 2) * width);
}

}  // namespace

bool DeliverFrame(FramePipeline& p, double captureTime) {
  const bool needsScale = p.codedWidth != p.width || p.codedHeight != p.height;
  if (!p.canvas || !p.nv12 || !p.sink || !p.clock || (needsScale && !p.scaled)) {
    if (!p.dropLogged) {
      Log("screen: frame pipeline is missing a buffer, frame dropped");
      p.dropLogged = true;
    }
    return false;
  }
  if (p.finishCanvas) p.finishCanvas();

  const uint8_t* picture = p.canvas;
  int stride = p.width * 4;
  if (needsScale && IsExactHalving(p.width, p.height, p.codedWidth, p.codedHeight)) {
    // The scaled buffer is the band buffer here: the halved picture never exists whole.
    HalveToNV12(p.canvas, stride, p.codedWidth, p.codedHeight, p.scaled, p.scaleScratch, p.nv12);
  } else if (needsScale) {
    ScaleBgra(p.canvas, stride, p.width, p.height, p.scaled, p.codedWidth, p.codedHeight, p.scaleScratch);
    picture = p.scaled;
    stride = p.codedWidth * 4;
    ConvertToNV12(picture, stride, p.codedWidth, p.codedHeight, p.nv12);
  } else {
    ConvertChangedRows(p, picture, stride);
  }

  Submit(p, NextFrameTimestamp(p.clock(), captureTime, p.lastTimestamp));
  return true;
}

bool RepeatFrame(FramePipeline& p) {
  if (!p.delivered || !p.nv12 || !p.sink || !p.clock) return false;
  const double now = p.clock();
  Submit(p, NextFrameTimestamp(now, now, p.lastTimestamp));
  return true;
}
