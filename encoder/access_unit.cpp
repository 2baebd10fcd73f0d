#include "encoder/access_unit.h"

namespace {

constexpr uint8_t kNalTypeMask = 0x1f;
constexpr uint8_t kNalIdrSlice = 5;
constexpr uint8_t kNalSei = 6;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint8_t kNalDelimiter = 9;
constexpr size_t kLengthPrefixSize = 4;

struct Span {
  size_t begin;
  size_t end;
};

void FindAnnexBUnits(const uint8_t* bytes, size_t size, std::vector<Span>& units) {
  bool open = false;
  size_t start = 0;
  size_t i = 0;
  while (i + 3 <= size) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      if (open) units.push_back({start, i});
      open = true;
      start = i + 3;
      i += 3;
    } else {
      ++i;
    }
  }
  if (open) units.push_back({start, size});
}

void FindLengthPrefixedUnits(const uint8_t* bytes, size_t size, std::vector<Span>& units) {
  size_t p = 0;
  while (p + kLengthPrefixSize <= size) {
    const uint64_t n = (uint64_t{bytes[p]} << 24) | (uint64_t{bytes[p + 1]} << 16) | (uint64_t{bytes[p + 2]} << 8) |
                       uint64_t{bytes[p + 3]};
    // Compared in 64 bits so that a huge length cannot wrap around the bound.
    if (n == 0 || p + kLengthPrefixSize + n > size) break;
    units.push_back({p + kLengthPrefixSize, p + kLengthPrefixSize + static_cast<size_t>(n)});
    p += static_cast<size_t>(n) + kLengthPrefixSize;
  }
}

void AppendWithLength(const uint8_t* unit, size_t length, std::vector<uint8_t>& accessUnit) {
  accessUnit.push_back(static_cast<uint8_t>(length >> 24));
  accessUnit.push_back(static_cast<uint8_t>(length >> 16));
  accessUnit.push_back(static_cast<uint8_t>(length >> 8));
  accessUnit.push_back(static_cast<uint8_t>(length));
  accessUnit.insert(accessUnit.end(), unit, unit + length);
}

}  // namespace

void SplitAccessUnit(const uint8_t* bytes, size_t size, std::vector<uint8_t>& accessUnit, std::vector<uint8_t>& sps,
                     std::vector<uint8_t>& pps, bool& keyframe) {
  if (bytes == nullptr || size == 0) return;
  std::vector<Span> units;
  FindAnnexBUnits(bytes, size, units);
  if (units.empty() && size > kLengthPrefixSize) FindLengthPrefixedUnits(bytes, size, units);

  for (Span unit : units) {
    while (unit.end > unit.begin && bytes[unit.end - 1] == 0) --unit.end;
    if (unit.end == unit.begin) continue;
    const uint8_t* data = bytes + unit.begin;
    const size_t length = unit.end - unit.begin;
    switch (data[0] & kNalTypeMask) {
      case kNalSps:
        sps.assign(data, data + length);
        break;
      case kNalPps:
        pps.assign(data, data + length);
        break;
      case kNalSei:
      case kNalDelimiter:
        break;
      case kNalIdrSlice:
        keyframe = true;
        AppendWithLength(data, length, accessUnit);
        break;
      default:
        AppendWithLength(data, length, accessUnit);
        break;
    }
  }
}
