#include "link/audio_packetizer.h"

#include <cstring>
#include <mutex>

#include "link/packet.h"

namespace {

constexpr uint32_t kSignBit = 0x80000000u;

float ClearSignBit(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bits &= ~kSignBit;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

StereoPeaks ComputePeaks(const float* samples, uint32_t frameCount) {
  StereoPeaks peaks;
  for (uint32_t frame = 0; frame < frameCount; ++frame) {
    const float left = ClearSignBit(samples[2 * static_cast<size_t>(frame)]);
    const float right = ClearSignBit(samples[2 * static_cast<size_t>(frame) + 1]);
    if (left > peaks.left) peaks.left = left;
    if (right > peaks.right) peaks.right = right;
  }
  return peaks;
}

// AudioBlock (type 6), built in place behind its 5-byte header; n = frameCount:
//
//   0                          8                 12         13
//   +--------------------------+-----------------+----------+-------------------------+
//   | timestamp, double BE     | n, u32 BE       | 2        | n x (left, right) as    |
//   | (first sample frame)     |                 | channels | f32 little-endian       |
//   +--------------------------+-----------------+----------+-------------------------+
std::vector<uint8_t> BuildAudioBlockPacket(double timestamp, uint32_t frameCount, const float* samples) {
  const size_t sampleBytes = static_cast<size_t>(frameCount) * kAudioChannels * sizeof(float);
  std::vector<uint8_t> packet;
  packet.reserve(kPacketHeaderSize + kAudioBlockHeaderSize + sampleBytes);
  AppendU8(packet, static_cast<uint8_t>(PacketType::AudioBlock));
  AppendU32BE(packet, static_cast<uint32_t>(kAudioBlockHeaderSize + sampleBytes));
  AppendF64BE(packet, timestamp);
  AppendU32BE(packet, frameCount);
  AppendU8(packet, kAudioChannels);
  // The samples travel little-endian, exactly as they lie in memory here.
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
  if (sampleBytes > 0) packet.insert(packet.end(), bytes, bytes + sampleBytes);
  return packet;
}

void AudioPacketizer::OnSampleBlock(double timestamp, uint32_t frameCount, const float* samples) {
  const StereoPeaks peaks = ComputePeaks(samples, frameCount);
  {
    std::lock_guard<std::mutex> guard(meters_.lock);
    if (peaks.left > meters_.peakLeft) meters_.peakLeft = peaks.left;
    if (peaks.right > meters_.peakRight) meters_.peakRight = peaks.right;
  }
  if (!sendSound_.load()) return;
  if (link_.Enqueue(BuildAudioBlockPacket(timestamp, frameCount, samples), false)) {
    stats_.audioPackets.fetch_add(1);
  }
}
