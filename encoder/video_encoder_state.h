// The encoder thread's own state, shared by the files the thread's work is split into
// (encoder/video_encoder.cpp, encoder/video_encoder_output.cpp). Nothing outside the encoder
// thread includes it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "encoder/encoder_adapter.h"
#include "encoder/encoder_failures.h"
#include "encoder/parameter_sets.h"
#include "encoder/video_encoder.h"

// Everything the encoder thread keeps for its whole life; no other thread touches it.
struct VideoEncoder::ThreadState {
  std::unique_ptr<OpenedEncoder> encoder;
  int32_t pendingInput = 0;
  // The open encoder calls wake on its events (OpenedEncoder::WakeOnEvent).
  bool eventsWake = false;
  double lastFrameTime = 0;  // when the last frame was taken, on the thread's clock
  std::vector<uint8_t> workFrame;
  std::vector<uint8_t> output;
  std::vector<uint8_t> accessUnit;
  StreamParameterSets sets;
  double timeBase = 0;
  // The rate the open encoder runs at; refused: it cannot change it while it runs, and is
  // reopened at the rate wanted where its next keyframe would come anyway.
  EncoderRate rate;
  bool rateRefused = false;
  uint32_t outputsSinceKeyframe = 0;
  bool failedSearch = false;
  int32_t failedWidth = 0;
  int32_t failedHeight = 0;
  // An encoder that fails this way once tends to fail so for every frame: one line each per
  // opened encoder.
  bool inputDropLogged = false;
  bool outputLossLogged = false;
  bool outputBufferLogged = false;
  // Asynchronous encoders: whether one has gone silent while frames wait.
  StallWatch stall;
  // Those that reached the limit are left out of every later search, and the status text
  // says why.
  EncoderFailures failures;
};
