// The screen stream's buffers: the newest of those waiting, whether it holds a whole image,
// and its rows into the canvas. The caller holds the stream's loop lock throughout.
#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>

// Dequeues every waiting buffer and queues all but the newest straight back; null when none
// waited. Only the newest image is ever shown, so older ones are not worth a copy.
pw_buffer* DequeueNewestBuffer(pw_stream* stream);

// True when the buffer holds a whole image: mapped memory and a chunk with bytes, neither the
// header nor the chunk marked corrupted. pts: the header's time (0 when it has none).
bool HoldsImage(const pw_buffer& buffer, int64_t& pts);

// The image's rows into a canvas of canvasWidth x canvasHeight (stride canvasWidth x 4, B, G,
// R, X), clipped to the smaller size and never read past the mapped memory, whatever the chunk
// claims. False when the chunk's offset or stride leaves no row to read.
bool CopyImageRows(const spa_data& data, uint32_t format, int32_t imageWidth, int32_t imageHeight, uint8_t* canvas,
                   int32_t canvasWidth, int32_t canvasHeight);
