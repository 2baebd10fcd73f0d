// Packets of any capture format as interleaved stereo float at the packet's own rate.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/sound_device.h"

// block becomes frames x 2 floats (its storage reused): zeros for a silent packet, else left
// and right taken from the first two channels, a mono packet feeding both.
void ConvertPacket(const CaptureFormat& format, const CapturedPacket& packet, std::vector<float>& block);
