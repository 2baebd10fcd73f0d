#include "encoder/access_unit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Bytes kStart3 = {0, 0, 1};
const Bytes kStart4 = {0, 0, 0, 1};
const Bytes kSps = {0x67, 0x64, 0x00, 0x28, 0xac};
const Bytes kPps = {0x68, 0xee, 0x3c, 0x80};
const Bytes kSei = {0x06, 0x05, 0x02, 0xaa, 0x80};
const Bytes kAud = {0x09, 0xf0};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x21};
const Bytes kSlice = {0x41, 0x9a, 0x02, 0x03};

Bytes Prefixed(const Bytes& unit) {
  const size_t n = unit.size();
  Bytes out = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
               static_cast<uint8_t>(n)};
  out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

struct Case {
  std::string name;
  Bytes input;
  Bytes accessUnit;
  Bytes sps;
  Bytes pps;
  bool keyframe;
};

class SplitAccessUnitTest : public ::testing::TestWithParam<Case> {};

TEST_P(SplitAccessUnitTest, Splits) {
  const Case& c = GetParam();
  Bytes accessUnit;
  Bytes sps;
  Bytes pps;
  bool keyframe = false;
  SplitAccessUnit(c.input.data(), c.input.size(), accessUnit, sps, pps, keyframe);
  EXPECT_EQ(accessUnit, c.accessUnit);
  EXPECT_EQ(sps, c.sps);
  EXPECT_EQ(pps, c.pps);
  EXPECT_EQ(keyframe, c.keyframe);
}

const Bytes kIdrAccessUnit = Concat({Prefixed(kIdr), Prefixed(kSlice)});

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitAccessUnitTest,
    ::testing::Values(
        Case{"ThreeByteStartCodes",
             Concat({kStart3, kAud, kStart3, kSps, kStart3, kPps, kStart3, kSei, kStart3, kIdr, kStart3, kSlice}),
             kIdrAccessUnit, kSps, kPps, true},
        // The leading zero of each 4-byte start code is trimmed off the unit before it.
        Case{"FourByteStartCodesGiveTheSameUnits",
             Concat({kStart4, kAud, kStart4, kSps, kStart4, kPps, kStart4, kSei, kStart4, kIdr, kStart4, kSlice}),
             kIdrAccessUnit, kSps, kPps, true},
        Case{"TrailingZerosTrimmed", Concat({kStart3, kSlice, {0, 0, 0}}), Prefixed(kSlice), {}, {}, false},
        Case{"ZeroOnlyUnitDropped", Concat({kStart3, {0, 0}, kStart3, kSlice}), Prefixed(kSlice), {}, {}, false},
        Case{
            "StartCodeAtTheVeryEndGivesNothing", Concat({kStart3, kSlice, kStart3}), Prefixed(kSlice), {}, {}, false},
        Case{"BytesBeforeTheFirstStartCodeIgnored",
             Concat({{0x41, 0x42}, kStart3, kSlice}),
             Prefixed(kSlice),
             {},
             {},
             false},
        Case{"LengthPrefixed",
             Concat({Prefixed(kSps), Prefixed(kPps), Prefixed(kSei), Prefixed(kIdr), Prefixed(kSlice)}),
             kIdrAccessUnit, kSps, kPps, true},
        Case{"LengthPrefixedStopsAtOverlongLength",
             Concat({Prefixed(kSlice), {0x00, 0x00, 0x10, 0x00, 0x65, 0x01}}),
             Prefixed(kSlice),
             {},
             {},
             false},
        // A length near 2^32 must not wrap around the bound and read past the end.
        Case{"LengthPrefixedHugeLength",
             Concat({Prefixed(kSlice), {0xff, 0xff, 0xff, 0xfc, 0x41}}),
             Prefixed(kSlice),
             {},
             {},
             false},
        Case{"LengthPrefixedStopsAtZeroLength",
             Concat({Prefixed(kSlice), {0, 0, 0, 0}, Prefixed(kIdr)}),
             Prefixed(kSlice),
             {},
             {},
             false},
        Case{"TooShortForEitherForm", {0x41, 0x01, 0x02, 0x03}, {}, {}, {}, false},
        Case{"OnlyParameterSets", Concat({kStart4, kSps, kStart4, kPps}), {}, kSps, kPps, false}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(SplitAccessUnit, LaterParameterSetsReplaceEarlierOnesAndNothingIsCleared) {
  const Bytes newSps = {0x67, 0x4d, 0x00, 0x1f};
  Bytes accessUnit = Prefixed(kSlice);
  Bytes sps = kSps;
  Bytes pps = kPps;
  bool keyframe = true;
  const Bytes input = Concat({kStart3, newSps, kStart3, kSlice});
  SplitAccessUnit(input.data(), input.size(), accessUnit, sps, pps, keyframe);
  EXPECT_EQ(sps, newSps);
  EXPECT_EQ(pps, kPps);
  EXPECT_TRUE(keyframe);
  EXPECT_EQ(accessUnit, Concat({Prefixed(kSlice), Prefixed(kSlice)}));
}

TEST(SplitAccessUnit, NalTypeReadFromLowFiveBits) {
  // nal_ref_idc bits differ; 0x25 is an IDR slice with nal_ref_idc 1, 0x27 an SPS.
  const Bytes idr = {0x25, 0x01};
  const Bytes sps = {0x27, 0x02};
  const Bytes input = Concat({kStart3, sps, kStart3, idr});
  Bytes accessUnit;
  Bytes outSps;
  Bytes outPps;
  bool keyframe = false;
  SplitAccessUnit(input.data(), input.size(), accessUnit, outSps, outPps, keyframe);
  EXPECT_TRUE(keyframe);
  EXPECT_EQ(outSps, sps);
  EXPECT_EQ(accessUnit, Prefixed(idr));
}

}  // namespace
