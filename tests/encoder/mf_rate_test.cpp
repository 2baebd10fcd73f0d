// A new bit rate on the Media Foundation adapter, against the three ways transforms take one
// while they stream (tests/encoder/scripted_transform_win32.cpp says which does what).
#include <codecapi.h>

#include <mutex>
#include <string>

#include "tests/encoder/mf_test_support_win32.h"

namespace mf_test {
namespace {

constexpr ULONG kOpening = 10000000;
constexpr ULONG kLowered = 2000000;

struct RateCase {
  const char* name;
  RateChange change;
  std::vector<ULONG> rates;  // what frames 1 to 5 were encoded at
  int transforms;
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

class RateTest : public TransformEncoderTest, public ::testing::WithParamInterface<RateCase> {
 protected:
  void SetUp() override {
    TransformEncoderTest::SetUp();
    encoder.rateProvider = [this] {
      std::lock_guard<std::mutex> guard(rateLock);
      return EncoderRate{rate, rate * 2};
    };
  }
  void SetRate(ULONG bitsPerSecond) {
    std::lock_guard<std::mutex> guard(rateLock);
    rate = bitsPerSecond;
  }
  void Encode(uint8_t mark) {
    Submit(mark, mark / 30.0);
    ASSERT_TRUE(WaitForDelivered(mark)) << int{mark};
  }

  std::mutex rateLock;
  ULONG rate = kOpening;
};

// Lowered after frame 1, a keyframe asked for at frame 4: a transform that takes the rate at
// once runs at it from frame 2; one that refuses runs at its old rate until that keyframe,
// where a new one opened at the new rate takes over; one that takes it for its next keyframe
// gets there by itself. Every way, frame 4 is an IDR frame and the stream goes on.
TEST_P(RateTest, NewRateReachesThePictureByTheNextKeyframe) {
  script.rateChange = GetParam().change;
  Encode(1);
  SetRate(kLowered);
  Encode(2);
  Encode(3);
  encoder.KeyframeRequest = true;
  Encode(4);
  Encode(5);
  const auto out = DeliveredCopy();
  EXPECT_TRUE(out[3].keyframe);
  EXPECT_FALSE(out[4].keyframe);
  EXPECT_EQ(out[4].accessUnit, Prefixed({0x41, 5}));
  EXPECT_EQ(Recorded([](TransformScript& s) { return s.inputRates; }), GetParam().rates);
  EXPECT_EQ(Recorded([](TransformScript& s) { return s.created; }), GetParam().transforms);
  // The output type of the transform in use names the rate it runs at.
  EXPECT_EQ(Uint32Of(script.outputType, MF_MT_AVG_BITRATE), GetParam().transforms == 2 ? kLowered : kOpening);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RateTest,
    ::testing::Values(
        RateCase{"TakenAtOnce", RateChange::kTakenAtOnce, {kOpening, kLowered, kLowered, kLowered, kLowered}, 1},
        RateCase{"Refused", RateChange::kRefused, {kOpening, kOpening, kOpening, kLowered, kLowered}, 2},
        RateCase{"TakenAtNextKeyframe",
                 RateChange::kTakenAtNextKeyframe,
                 {kOpening, kOpening, kOpening, kLowered, kLowered},
                 1}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace mf_test
