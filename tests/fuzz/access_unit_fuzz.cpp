// The encoder output splitter, in two modes chosen by the first byte.
// Any bytes: whatever comes out is a well-formed length-prefixed access unit of non-empty
// units without trailing zeros, without parameter sets, SEI or delimiters; kept SPS and
// PPS are of their types; what the caller held before is only added to or replaced.
// Built output: NAL units made from the input (with emulation prevention, as an encoder
// writes them) are laid out in Annex B with 3- and 4-byte start codes and zero padding,
// and in length-prefixed form; both must split into exactly the expected result.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

#include "encoder/access_unit.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Split {
  Bytes accessUnit;
  Bytes sps;
  Bytes pps;
  bool keyframe = false;
};

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void AppendLength(Bytes& out, size_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(n >> shift));
}

// The units of a length-prefixed access unit, which must parse to its very end.
std::vector<Bytes> Units(const Bytes& accessUnit) {
  std::vector<Bytes> units;
  size_t p = 0;
  while (p < accessUnit.size()) {
    FUZZ_CHECK(accessUnit.size() - p >= 4);
    const size_t n = BigEndian32(accessUnit.data() + p);
    p += 4;
    FUZZ_CHECK(n <= accessUnit.size() - p);
    units.emplace_back(accessUnit.begin() + static_cast<long>(p), accessUnit.begin() + static_cast<long>(p + n));
    p += n;
  }
  return units;
}

void CheckShape(const Split& s, size_t heldBytes) {
  bool idr = false;
  for (const Bytes& unit : Units(Bytes(s.accessUnit.begin() + static_cast<long>(heldBytes), s.accessUnit.end()))) {
    FUZZ_CHECK(!unit.empty() && unit.back() != 0);
    const int type = unit[0] & 0x1f;
    FUZZ_CHECK(type != 6 && type != 7 && type != 8 && type != 9);
    idr = idr || type == 5;
  }
  if (idr) FUZZ_CHECK(s.keyframe);
  for (const Bytes* set : {&s.sps, &s.pps}) {
    if (!set->empty()) FUZZ_CHECK(set->back() != 0);
  }
}

void ArbitraryBytes(FuzzedDataProvider& in) {
  // What the caller already holds: a unit of another frame's output, an SPS and a PPS.
  Split s;
  s.accessUnit = {0, 0, 0, 2, 0x41, 0x9a};
  s.sps = {0x67, 0x42};
  s.pps = {0x68, 0xce};
  const Split held = s;
  const Bytes bytes = in.ConsumeRemainingBytes<uint8_t>();
  SplitAccessUnit(bytes.data(), bytes.size(), s.accessUnit, s.sps, s.pps, s.keyframe);
  FUZZ_CHECK(std::memcmp(s.accessUnit.data(), held.accessUnit.data(), held.accessUnit.size()) == 0);
  CheckShape(s, held.accessUnit.size());
  if (s.sps != held.sps) FUZZ_CHECK((s.sps[0] & 0x1f) == 7);
  if (s.pps != held.pps) FUZZ_CHECK((s.pps[0] & 0x1f) == 8);
  // Sizes never exceed what the input holds.
  FUZZ_CHECK(s.sps.size() <= bytes.size() || s.sps == held.sps);
  FUZZ_CHECK(s.accessUnit.size() - held.accessUnit.size() <= 4 * bytes.size() + bytes.size());
}

void BuiltOutput(FuzzedDataProvider& in) {
  Split expected;
  Bytes annexB;
  Bytes prefixed;
  while (in.remaining_bytes() > 0) {
    const uint8_t header = in.ConsumeIntegral<uint8_t>() & 0x7f;  // forbidden bit clear
    Bytes raw = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
    // An encoder never leaves 00 00 0x (x <= 3) inside a unit, and a unit ends in its stop
    // bit, so never in a zero byte.
    Bytes unit = {header};
    int zeros = header == 0 ? 1 : 0;
    for (const uint8_t b : raw) {
      if (zeros >= 2 && b <= 3) {
        unit.push_back(3);
        zeros = 0;
      }
      unit.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    if (unit.back() == 0) unit.push_back(0x80);

    const bool longStartCode = in.ConsumeBool();
    if (longStartCode) annexB.push_back(0);
    annexB.insert(annexB.end(), {0, 0, 1});
    annexB.insert(annexB.end(), unit.begin(), unit.end());
    annexB.insert(annexB.end(), in.ConsumeIntegralInRange<size_t>(0, 2), 0);  // padding
    AppendLength(prefixed, unit.size());
    prefixed.insert(prefixed.end(), unit.begin(), unit.end());

    switch (header & 0x1f) {
      case 7:
        expected.sps = unit;
        break;
      case 8:
        expected.pps = unit;
        break;
      case 6:
      case 9:
        break;
      case 5:
        expected.keyframe = true;
        [[fallthrough]];
      default:
        AppendLength(expected.accessUnit, unit.size());
        expected.accessUnit.insert(expected.accessUnit.end(), unit.begin(), unit.end());
        break;
    }
  }

  Split fromAnnexB;
  SplitAccessUnit(annexB.data(), annexB.size(), fromAnnexB.accessUnit, fromAnnexB.sps, fromAnnexB.pps,
                  fromAnnexB.keyframe);
  FUZZ_CHECK(fromAnnexB.accessUnit == expected.accessUnit);
  FUZZ_CHECK(fromAnnexB.sps == expected.sps && fromAnnexB.pps == expected.pps);
  FUZZ_CHECK(fromAnnexB.keyframe == expected.keyframe);

  // The length-prefixed form is only recognised when no start code appears anywhere in it
  // (a length field can look like one); then it must give the same.
  bool startCode = false;
  for (size_t i = 0; i + 3 <= prefixed.size() && !startCode; ++i) {
    startCode = prefixed[i] == 0 && prefixed[i + 1] == 0 && prefixed[i + 2] == 1;
  }
  if (!startCode && prefixed.size() > 4) {
    Split fromPrefixed;
    SplitAccessUnit(prefixed.data(), prefixed.size(), fromPrefixed.accessUnit, fromPrefixed.sps, fromPrefixed.pps,
                    fromPrefixed.keyframe);
    FUZZ_CHECK(fromPrefixed.accessUnit == expected.accessUnit);
    FUZZ_CHECK(fromPrefixed.sps == expected.sps && fromPrefixed.pps == expected.pps);
    FUZZ_CHECK(fromPrefixed.keyframe == expected.keyframe);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    BuiltOutput(in);
  } else {
    ArbitraryBytes(in);
  }
  return 0;
}
