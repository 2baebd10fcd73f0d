#include "encoder/encoder_rate.h"

#include "encoder/encoder_settings.h"

namespace {

// At the ceiling the link carries the whole stream, and a two-second buffer lets the
// keyframe of a detailed still screen be as sharp as the repeats before it: at 10 Mbit/s a page
// of text gave keyframes of 42-46 dB PSNR-Y with it and 28-29 dB with 0.3 s (desktop: 58-62
// against 50-55 dB), the repeats after them 49-56 dB.
constexpr double kCeilingBufferSeconds = 2.0;
// Below the ceiling the link is what limits the picture, and a keyframe of a still screen,
// which has let the buffer fill, takes nearly all of it (90 % measured): 0.3 s of the target
// then holds the picture's share of the link about a quarter of a second.
constexpr double kShortBufferSeconds = 0.3;
// A phone's first frame: an encoder left idle has saved up its whole buffer (two seconds at
// the ceiling), which its keyframe and the repeats that sharpen the picture after it then
// spent within the first second (17.9 Mbit of moving content at 10 Mbit/s, 21.8 beside the
// sound on a real bottleneck). Encoding that one frame with a buffer of 0.2 s empties the
// saving (libx264 cuts its fill to the buffer), and the long buffer that follows fills again
// only at the target's pace: the first second keeps within 1.2 times the target. A still
// screen's next keyframe, a second later, finds the long buffer full again.
constexpr double kStartingBufferSeconds = 0.2;

EncoderRate WithBuffer(uint32_t bitsPerSecond, double seconds) {
  return EncoderRate{bitsPerSecond, static_cast<uint32_t>(bitsPerSecond * seconds)};
}

}  // namespace

EncoderRate SteadyRate(uint32_t bitsPerSecond) {
  const bool atCeiling = bitsPerSecond >= encoder_settings::kCeilingBitRate;
  return WithBuffer(bitsPerSecond, atCeiling ? kCeilingBufferSeconds : kShortBufferSeconds);
}

EncoderRate StartingRate(uint32_t bitsPerSecond) { return WithBuffer(bitsPerSecond, kStartingBufferSeconds); }
