#include "tools/receiver/wav_writer.h"

#include <limits>

#include "link/packet.h"

namespace {

constexpr uint16_t kFormatIeeeFloat = 3;
constexpr uint16_t kBitsPerSample = 32;
constexpr uint16_t kBlockAlign = kAudioChannels * kBitsPerSample / 8;
constexpr uint32_t kFmtChunkSize = 18;  // with cbSize, as non-PCM formats need
constexpr uint32_t kFactChunkSize = 4;
constexpr uint32_t kHeaderSize = 12 + (8 + kFmtChunkSize) + (8 + kFactChunkSize) + 8;
// The data chunk's size must fit in 32 bits with the rest of the header.
constexpr uint32_t kMaxFrames = (std::numeric_limits<uint32_t>::max() - kHeaderSize) / kBlockAlign;

void AppendTag(std::vector<uint8_t>& out, const char tag[4]) { out.insert(out.end(), tag, tag + 4); }

void AppendU16LE(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendU32LE(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

std::vector<uint8_t> WavFloatStereoHeader(uint32_t frames) {
  if (frames > kMaxFrames) frames = kMaxFrames;
  const uint32_t dataSize = frames * kBlockAlign;
  std::vector<uint8_t> header;
  header.reserve(kHeaderSize);
  AppendTag(header, "RIFF");
  AppendU32LE(header, kHeaderSize - 8 + dataSize);
  AppendTag(header, "WAVE");
  AppendTag(header, "fmt ");
  AppendU32LE(header, kFmtChunkSize);
  AppendU16LE(header, kFormatIeeeFloat);
  AppendU16LE(header, kAudioChannels);
  AppendU32LE(header, kAudioSampleRate);
  AppendU32LE(header, kAudioSampleRate * kBlockAlign);
  AppendU16LE(header, kBlockAlign);
  AppendU16LE(header, kBitsPerSample);
  AppendU16LE(header, 0);  // no extra format bytes
  AppendTag(header, "fact");
  AppendU32LE(header, kFactChunkSize);
  AppendU32LE(header, frames);
  AppendTag(header, "data");
  AppendU32LE(header, dataSize);
  return header;
}

bool WavWriter::Open(const std::string& path) {
  file_.open(path, std::ios::binary | std::ios::trunc);
  if (!file_) return false;
  const std::vector<uint8_t> header = WavFloatStereoHeader(0);
  file_.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  frames_ = 0;
  return static_cast<bool>(file_);
}

void WavWriter::Append(const uint8_t* samples, uint32_t frames) {
  if (!file_.is_open()) return;
  file_.write(reinterpret_cast<const char*>(samples), static_cast<std::streamsize>(frames) * kBlockAlign);
  frames_ += frames;
}

bool WavWriter::Finish() {
  if (!file_.is_open()) return false;
  const uint32_t frames = frames_ > kMaxFrames ? kMaxFrames : static_cast<uint32_t>(frames_);
  const std::vector<uint8_t> header = WavFloatStereoHeader(frames);
  file_.seekp(0);
  file_.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  file_.close();
  return !file_.fail();
}
