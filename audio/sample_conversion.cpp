#include "audio/sample_conversion.h"

#include <cstring>

namespace {

// Samples are read byte by byte: packets need not be aligned to the sample size.
float ReadSample(const uint8_t* p, SampleKind kind) {
  switch (kind) {
    case SampleKind::Float: {
      float value;
      std::memcpy(&value, p, sizeof value);
      return value;
    }
    case SampleKind::Int16: {
      const auto value = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
      return static_cast<float>(value * (1.0 / 32768.0));
    }
    case SampleKind::Int24: {
      // The three bytes fill the upper 24 bits, so the sign comes along.
      const uint32_t bits = (static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                            (static_cast<uint32_t>(p[2]) << 24);
      return static_cast<float>(static_cast<int32_t>(bits) * (1.0 / 2147483648.0));
    }
    case SampleKind::Int32: {
      const uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                            (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
      return static_cast<float>(static_cast<int32_t>(bits) * (1.0 / 2147483648.0));
    }
  }
  return 0.0f;
}

}  // namespace

void ConvertPacket(const CaptureFormat& format, const CapturedPacket& packet, std::vector<float>& block) {
  const size_t values = static_cast<size_t>(packet.frames) * 2;
  block.assign(values, 0.0f);  // within the reserved capacity once the stream runs
  if (packet.silent || packet.data == nullptr || format.channels == 0) return;
  if (format.autoConvert) {
    std::memcpy(block.data(), packet.data, values * sizeof(float));
    return;
  }
  const size_t sampleBytes = format.bytesPerSample;
  const size_t frameBytes = sampleBytes * format.channels;
  const size_t right = format.channels > 1 ? 1 : 0;
  for (size_t i = 0; i < packet.frames; ++i) {
    const uint8_t* frame = packet.data + frameBytes * i;
    block[2 * i] = ReadSample(frame, format.kind);
    block[2 * i + 1] = ReadSample(frame + sampleBytes * right, format.kind);
  }
}
