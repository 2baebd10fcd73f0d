// The parameter sets that go out with each access unit across re-openings of the encoder.
#include <gtest/gtest.h>

#include <string>

#include "tests/encoder/video_encoder_fixture.h"

namespace encoder_test {
namespace {

struct SizeChangeCase {
  const char* name;
  bool inBand;
  bool sequenceHeader;
};

class SizeChangeTest : public VideoEncoderTest, public ::testing::WithParamInterface<SizeChangeCase> {};

// The new encoder's first access unit is an IDR frame with the new size's parameter sets,
// whether they come in the output or only in the encoder's sequence header. The header is
// read even though the previous encoder's sets are held, which are for the old size.
TEST_P(SizeChangeTest, ReopensAndStartsWithIdrCarryingTheNewParameterSets) {
  script->inBandParameterSets = GetParam().inBand;
  script->sequenceHeader = GetParam().sequenceHeader;
  Submit(1, 64, 32, 10.0);
  ASSERT_TRUE(WaitForDelivered(1));
  Submit(2, 64, 32, 11.0);
  ASSERT_TRUE(WaitForDelivered(2));
  Submit(3, 48, 16, 12.0);
  ASSERT_TRUE(WaitForDelivered(3));
  const auto out = DeliveredCopy();
  EXPECT_TRUE(out[0].keyframe);
  EXPECT_EQ(out[0].sps, SpsFor(64, 32));
  EXPECT_FALSE(out[1].keyframe);
  EXPECT_TRUE(out[2].keyframe);
  EXPECT_EQ(out[2].accessUnit, Prefixed({0x65, 3}));
  EXPECT_EQ(out[2].sps, SpsFor(48, 16));
  EXPECT_EQ(out[2].pps, PpsFor(48, 16));
  // Sample times restart at the new encoder's first frame.
  EXPECT_EQ(InputsCopy()[2].sampleTime, 0);
  EXPECT_NEAR(out[2].timestamp, 12.0, 100e-9);
  EXPECT_EQ(script->opens, 2);
  EXPECT_EQ(script->closes, 1);
  EXPECT_EQ(out[0].codedWidth, 64);
  EXPECT_EQ(out[0].codedHeight, 32);
  EXPECT_EQ(out[2].codedWidth, 48);
  EXPECT_EQ(out[2].codedHeight, 16);
}

INSTANTIATE_TEST_SUITE_P(Sources, SizeChangeTest,
                         ::testing::Values(SizeChangeCase{"InBand", true, false},
                                           SizeChangeCase{"SequenceHeader", false, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(VideoEncoderTest, ParameterSetsOfAnEarlierEncoderStayWhenTheNewOneHasNone) {
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(WaitForDelivered(1));
  {
    std::lock_guard<std::mutex> guard(script->lock);
    script->inBandParameterSets = false;
    script->failInputCall = 1;  // reopens at the same size
  }
  Submit(2, 64, 32, 2.0);
  ASSERT_TRUE(script->WaitUntil([&] { return script->closes == 1; }));
  Submit(3, 64, 32, 3.0);
  ASSERT_TRUE(WaitForDelivered(2));
  const auto out = DeliveredCopy();
  EXPECT_TRUE(out[1].keyframe);
  EXPECT_EQ(out[1].sps, SpsFor(64, 32));
  EXPECT_EQ(out[1].pps, PpsFor(64, 32));
}

}  // namespace
}  // namespace encoder_test
