#include "video/wayland/stream_params_pipewire.h"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>

namespace {

constexpr int32_t kBuffersWanted = 4;

}  // namespace

const spa_pod* BuildScreenFormatOffer(spa_pod_builder& b, int32_t width, int32_t height) {
  spa_rectangle defaultSize = SPA_RECTANGLE(static_cast<uint32_t>(width > 0 ? width : 1920),
                                            static_cast<uint32_t>(height > 0 ? height : 1080));
  spa_rectangle minSize = SPA_RECTANGLE(1, 1);
  spa_rectangle maxSize = SPA_RECTANGLE(kPipeWireMaxSide, kPipeWireMaxSide);
  spa_fraction noRate = SPA_FRACTION(0, 1);
  spa_fraction defaultMax = SPA_FRACTION(60, 1);
  spa_fraction minMax = SPA_FRACTION(1, 1);
  spa_fraction maxMax = SPA_FRACTION(360, 1);
  return static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&noRate), SPA_FORMAT_VIDEO_maxFramerate,
      SPA_POD_CHOICE_RANGE_Fraction(&defaultMax, &minMax, &maxMax)));
}

bool ParseScreenFormat(const spa_pod* param, spa_video_info_raw& info, int32_t& width, int32_t& height) {
  uint32_t mediaType = 0;
  uint32_t mediaSubtype = 0;
  if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
      mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
    return false;
  }
  info = {};
  if (spa_format_video_raw_parse(param, &info) < 0) return false;
  width = static_cast<int32_t>(info.size.width);
  height = static_cast<int32_t>(info.size.height);
  return width > 0 && height > 0 && width <= kPipeWireMaxSide && height <= kPipeWireMaxSide;
}

void BuildScreenBufferParams(spa_pod_builder& b, int32_t width, int32_t height, const spa_pod* params[2]) {
  const int32_t stride = width * 4;
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(kBuffersWanted, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
      SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
}

const char* ScreenFormatName(uint32_t format) {
  switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
      return "BGRx";
    case SPA_VIDEO_FORMAT_BGRA:
      return "BGRA";
    case SPA_VIDEO_FORMAT_RGBx:
      return "RGBx";
    case SPA_VIDEO_FORMAT_RGBA:
      return "RGBA";
    default:
      return "another format";
  }
}

bool SwapsRedBlue(uint32_t format) { return format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA; }
