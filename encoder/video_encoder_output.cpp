// The encoder thread's dealings with what the encoder gives and how it runs: each output
// request and the access unit handed on, and the rate it is asked for before each frame.
#include <cmath>

#include "base/log.h"
#include "encoder/encoder_settings.h"
#include "encoder/video_encoder.h"
#include "encoder/video_encoder_state.h"

namespace {

using encoder_settings::kTicksPerSecond;

// New output types agreed in a row for one output request before the request counts as failed.
constexpr int kStreamChangeLimit = 3;
// An encoder that cannot change its rate while it runs is reopened for a new one only when
// the bit rate moves by a tenth of it or more: each reopening costs a search.
constexpr double kReopenRateStep = 0.1;

}  // namespace

// False when the encoder was reopened for the rate and none could be opened.
bool VideoEncoder::FollowRate(ThreadState& state, const EncoderRate& wanted, double timestamp) {
  if (wanted == state.rate) return true;
  if (!state.rateRefused) {
    const RateResult result = state.encoder->SetRate(wanted);
    if (result.applied) {
      state.rate = wanted;
      return true;
    }
    state.rateRefused = true;
    Log("encoder: %s cannot change its bit rate while it runs (0x%08lx), reopening it at its next keyframe",
        ToUtf8(state.encoder->Name()).c_str(), static_cast<unsigned long>(result.code));
  }
  const double step = std::abs(static_cast<double>(wanted.bitsPerSecond) - state.rate.bitsPerSecond);
  if (step < kReopenRateStep * state.rate.bitsPerSecond) return true;
  // A new encoder starts with the IDR frame that would have come now anyway.
  const bool keyframeDue = KeyframeRequest.load() || state.outputsSinceKeyframe + 1 >= encoder_settings::kGopSize;
  if (!keyframeDue) return true;
  return OpenFor(state, codedWidth, codedHeight, timestamp, wanted);
}

bool VideoEncoder::DrainOutput(ThreadState& state) {
  OpenedEncoder& encoder = *state.encoder;
  OutputResult result = encoder.ProcessOutput(state.output);
  // The same output is asked for again at once under the new type: an asynchronous encoder
  // announces each output once, and some want a new type before their first outputs.
  for (int renewals = 0; result.kind == OutputResult::StreamChange && renewals < kStreamChangeLimit; ++renewals) {
    encoder.RenewOutputType();
    result = encoder.ProcessOutput(state.output);
  }
  switch (result.kind) {
    case OutputResult::NeedMoreInput:
      return false;
    case OutputResult::BufferFailed:
      if (!state.outputBufferLogged) {
        Log("encoder: no buffer for the encoder's output (0x%08lx)", static_cast<unsigned long>(result.code));
        state.outputBufferLogged = true;
      }
      return false;
    case OutputResult::StreamChange:
    case OutputResult::Failed:
      // An output an asynchronous encoder announced and then did not give is its failure.
      if (encoder.IsAsync()) {
        Log("encoder: the encoder's output could not be taken (ProcessOutput 0x%08lx), reopening",
            static_cast<unsigned long>(result.code));
        DropFailedEncoder(state);
      }
      return false;
    case OutputResult::Lost:
      // The lost output may have been the keyframe the phone waits for, and the frames after
      // it refer to it: start over from a new IDR frame.
      if (!state.outputLossLogged) {
        Log("encoder: the encoder's output could not be read (0x%08lx), dropped; asking for a keyframe",
            static_cast<unsigned long>(result.code));
        state.outputLossLogged = true;
      }
      KeyframeRequest = true;
      return true;
    case OutputResult::Ok:
      break;
  }

  const bool keyframe = state.sets.Take(state.output, encoder, state.accessUnit);
  state.outputsSinceKeyframe = keyframe ? 0 : state.outputsSinceKeyframe + 1;
  if (!state.accessUnit.empty() && frameHandler) {
    ++encodedCount;
    const double frameTime = static_cast<double>(result.sampleTime) / kTicksPerSecond + state.timeBase;
    frameHandler(keyframe, frameTime, state.accessUnit, state.sets.Sps(), state.sets.Pps());
  }
  return true;
}
