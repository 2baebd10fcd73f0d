// What the screen's PipeWire stream negotiates: the raw video the device offers to take (the
// four-byte layouts the canvas reads, at any size up to kPipeWireMaxSide), the format the
// compositor picked from that offer, and the buffers and metadata asked for once it is known.
#pragma once

#include <spa/param/video/raw.h>
#include <spa/pod/builder.h>

#include <cstdint>

constexpr int32_t kPipeWireMaxSide = 16384;

// The EnumFormat offer, built in b; the preferred size is the display's (1920x1080 unknown).
const spa_pod* BuildScreenFormatOffer(spa_pod_builder& b, int32_t width, int32_t height);

// The raw video format of a Format param: false when it is not raw video or its size is
// empty or larger than kPipeWireMaxSide.
bool ParseScreenFormat(const spa_pod* param, spa_video_info_raw& info, int32_t& width, int32_t& height);

// The Buffers and Header meta params for images of width x height, built in b.
void BuildScreenBufferParams(spa_pod_builder& b, int32_t width, int32_t height, const spa_pod* params[2]);

const char* ScreenFormatName(uint32_t format);
// RGBx and RGBA hold red first; the canvas wants blue first.
bool SwapsRedBlue(uint32_t format);
