#include "video/wayland/stream_buffers_pipewire.h"

#include <cstddef>
#include <cstring>

#include "video/wayland/stream_params_pipewire.h"

pw_buffer* DequeueNewestBuffer(pw_stream* stream) {
  pw_buffer* newest = nullptr;
  while (pw_buffer* b = pw_stream_dequeue_buffer(stream)) {
    if (newest) pw_stream_queue_buffer(stream, newest);
    newest = b;
  }
  return newest;
}

bool HoldsImage(const pw_buffer& buffer, int64_t& pts) {
  spa_buffer* b = buffer.buffer;
  const spa_data& d = b->datas[0];
  const auto* header =
      static_cast<const spa_meta_header*>(spa_buffer_find_meta_data(b, SPA_META_Header, sizeof(spa_meta_header)));
  const bool corrupted = (header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED)) || !d.chunk ||
                         (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
  if (!d.data || corrupted || d.chunk->size == 0) return false;
  pts = header ? header->pts : 0;
  return true;
}

bool CopyImageRows(const spa_data& d, uint32_t format, int32_t imageWidth, int32_t imageHeight, uint8_t* canvas,
                   int32_t canvasWidth, int32_t canvasHeight) {
  const int32_t stride = d.chunk->stride > 0 ? d.chunk->stride : imageWidth * 4;
  const int32_t w = imageWidth < canvasWidth ? imageWidth : canvasWidth;
  int32_t h = imageHeight < canvasHeight ? imageHeight : canvasHeight;
  const size_t offset = d.chunk->offset;
  if (offset >= d.maxsize || stride <= 0 || static_cast<size_t>(stride) < static_cast<size_t>(w) * 4) return false;
  const size_t rows = (d.maxsize - offset) / static_cast<size_t>(stride);
  if (static_cast<size_t>(h) > rows) h = static_cast<int32_t>(rows);
  const auto* src = static_cast<const uint8_t*>(d.data) + offset;
  const bool swap = SwapsRedBlue(format);
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* in = src + static_cast<size_t>(r) * stride;
    uint8_t* out = canvas + static_cast<size_t>(r) * canvasWidth * 4;
    if (!swap) {
      std::memcpy(out, in, static_cast<size_t>(w) * 4);
      continue;
    }
    for (int32_t c = 0; c < w; ++c) {
      out[c * 4 + 0] = in[c * 4 + 2];
      out[c * 4 + 1] = in[c * 4 + 1];
      out[c * 4 + 2] = in[c * 4 + 0];
      out[c * 4 + 3] = in[c * 4 + 3];
    }
  }
  return true;
}
