// The capture loop's timing: the frame slot, the idle repeats, the sharpening burst, the
// retries and when the run gives up on duplication.
#pragma once

#include <cstdint>

// A frame slot is one thirtieth of a second. Slots are counted from when each frame was due,
// not from when the work on it ended, so a busy screen gets all 30; a changed picture may go
// out 3 ms before its slot, which only absorbs the lateness of waking up.
constexpr double kFrameSlot = 1.0 / 30.0;
constexpr double kDueSlack = 0.003;
constexpr double kStaleAfter = 0.5;
constexpr double kStaleRepeat = 0.25;
constexpr int32_t kIdleAcquireMs = 30;
// After a keyframe request and after a change of at least a quarter of the rows, the picture
// goes out again in each of the next slots while the screen stays still: the encoder's rate
// control grants each frame one slot's worth of bits, so a still screen sent at four frames
// a second would take seconds to sharpen, and each repeat refines it (50 dB within about
// 0.1 s on desktop content; a second of repeats takes it most of the way to all it reaches).
constexpr int32_t kSharpeningRepeats = 30;
constexpr int32_t kLargeChangeRowsDivisor = 4;
constexpr int32_t kSetUpRetryMs = 250;
constexpr int32_t kBlockedRetryMs = 200;
// A desktop that does not repaint gives duplication nothing to deliver; after this long with
// no image a plain copy stands in as the first picture.
constexpr double kFirstImageWait = 1.0;
// Set-ups that may fail in a row, with no image ever captured, before the run takes the
// plain path for good.
constexpr int32_t kSetUpFailuresBeforeBlit = 20;
