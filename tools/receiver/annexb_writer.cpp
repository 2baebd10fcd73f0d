#include "tools/receiver/annexb_writer.h"

#include "link/packet.h"

namespace {
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr size_t kLengthPrefixSize = 4;
}  // namespace

void AppendStartCodeUnit(const uint8_t* nal, size_t size, std::vector<uint8_t>& out) {
  out.insert(out.end(), kStartCode, kStartCode + sizeof kStartCode);
  out.insert(out.end(), nal, nal + size);
}

bool AppendAnnexB(const uint8_t* accessUnit, size_t size, std::vector<uint8_t>& out) {
  std::vector<uint8_t> converted;
  converted.reserve(size);
  size_t position = 0;
  while (position < size) {
    if (size - position < kLengthPrefixSize) return false;
    const uint32_t length = ReadU32BE(accessUnit + position);
    position += kLengthPrefixSize;
    if (length > size - position) return false;
    AppendStartCodeUnit(accessUnit + position, length, converted);
    position += length;
  }
  out.insert(out.end(), converted.begin(), converted.end());
  return true;
}
