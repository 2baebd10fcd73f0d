// The frame pipeline of a screen-capture run: a filled BGRX canvas becomes one NV12 frame of
// the coded size, handed to the encoder with a timestamp that never goes backwards.
#pragma once

#include <cstdint>
#include <functional>

#include "base/pipeline_types.h"
#include "video/convert/scale_bgra.h"

// Timestamp of a frame captured at captureTime and sent at now: never later than now, and at
// least 1 ms after the previous frame's.
constexpr double kMinFrameSpacing = 0.001;
double NextFrameTimestamp(double now, double captureTime, double lastTimestamp);

// Buffers and state of one capture run; made once per run, so that delivering a frame
// allocates nothing. Not thread-safe: it belongs to the capture thread.
struct FramePipeline {
  // The canvas: width x height, stride width x 4, B G R X.
  const uint8_t* canvas = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  // codedWidth x codedHeight x 4 bytes; needed only when the coded size differs.
  uint8_t* scaled = nullptr;
  int32_t codedWidth = 0;
  int32_t codedHeight = 0;
  // Nv12FrameBytes(codedWidth, codedHeight) bytes.
  uint8_t* nv12 = nullptr;
  FrameSink* sink = nullptr;

  // Platform hook run before the pixels are read: the screen capture draws the cursor into
  // the canvas here and, on Windows, flushes GDI so that the drawing is finished. May be empty.
  std::function<void()> finishCanvas;
  // After the hook: the canvas rows that changed since the last frame (top, bottom); false or
  // empty: all of them. Rows outside keep the last frame's conversion. May be empty.
  std::function<bool(int32_t& top, int32_t& bottom)> changedRows;
  // The clock in seconds of MonotonicSeconds; tests put a scripted one here.
  std::function<double()> clock;

  double lastTimestamp = 0.0;  // timestamp of the last frame submitted
  double lastSent = 0.0;       // clock reading just after the last frame was submitted
  // A pipeline that lacks a part drops every frame of the run; one line says so.
  bool dropLogged = false;
  bool delivered = false;  // the NV12 buffer holds a frame that went out
  ScaleScratch scaleScratch;
};

// Runs the hook, scales when the sizes differ, converts to NV12 and submits with the
// timestamp rule; then updates lastTimestamp and lastSent. Returns false, sending nothing,
// when the pipeline lacks a buffer, the sink or the clock it needs (logged at the first
// such frame of the pipeline only).
bool DeliverFrame(FramePipeline& pipeline, double captureTime);
// The last NV12 frame again, as it was, stamped with the time of sending: for a picture that
// has not changed, nothing is read or converted. False, sending nothing, before the first
// frame of the pipeline or when it lacks a part.
bool RepeatFrame(FramePipeline& pipeline);
