// The encoder thread and the picture's rate: each frame is encoded at the rate its provider
// gives, by the running encoder where it takes a change, else by a new one opened where the
// next keyframe comes anyway.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "encoder/encoder_settings.h"
#include "tests/encoder/video_encoder_fixture.h"
#include "tests/log_capture.h"

namespace encoder_test {
namespace {

const EncoderRate kOpening{10000000, 20000000};
const EncoderRate kLowered{2000000, 600000};

class RateChangeTest : public VideoEncoderTest {
 protected:
  RateChangeTest() {
    encoder.rateProvider = [this] {
      std::lock_guard<std::mutex> guard(script->lock);
      ++rateLooks;
      return rate;
    };
  }
  void SetRate(const EncoderRate& r) {
    std::lock_guard<std::mutex> guard(script->lock);
    rate = r;
  }
  std::vector<Script::RateChange> ChangesCopy() {
    std::lock_guard<std::mutex> guard(script->lock);
    return script->rateChanges;
  }
  // Submits the frame and waits until it was handed to an encoder.
  void Feed(uint8_t mark) {
    const int before = static_cast<int>(InputsCopy().size());
    Submit(mark, 64, 32, mark / 30.0);
    ASSERT_TRUE(script->WaitUntil([&] { return static_cast<int>(script->inputs.size()) > before; })) << int{mark};
  }

  EncoderRate rate = kOpening;  // guarded by script->lock
  int rateLooks = 0;
};

TEST_F(RateChangeTest, EncoderOpensAtTheProvidedRateAndTakesAChangeBeforeTheNextFrame) {
  Feed(1);
  SetRate(kLowered);
  Feed(2);
  Feed(3);
  ASSERT_TRUE(WaitForDelivered(3));
  ASSERT_EQ(script->searches.size(), 1u);
  EXPECT_EQ(script->searches[0].rate, kOpening);
  const auto changes = ChangesCopy();
  ASSERT_EQ(changes.size(), 1u) << "an unchanged rate is not asked for again";
  EXPECT_EQ(changes[0].encoder, 0);
  EXPECT_EQ(changes[0].inputsBefore, 1) << "asked for before frame 2 went in";
  EXPECT_EQ(changes[0].rate, kLowered);
  EXPECT_FALSE(DeliveredCopy()[1].keyframe);
  EXPECT_GE(rateLooks, 3);
}

struct RefusalCase {
  const char* name;
  bool keyframeRequest;  // else the next keyframe is the GOP's
};

class RefusedRateTest : public RateChangeTest, public ::testing::WithParamInterface<RefusalCase> {};

// An encoder that cannot change its rate while it runs goes on at its old rate until its next
// keyframe, asked for or the GOP's; there a new encoder opened at the new rate takes over and
// starts with that IDR frame. It is asked once, and said once in the log.
TEST_P(RefusedRateTest, NewEncoderAtTheNewRateTakesOverAtTheNextKeyframe) {
  LogCapture log(std::string("encoder-rate-refused-") + GetParam().name);
  script->refuseRate = true;
  Feed(1);
  SetRate(kLowered);
  for (uint8_t mark = 2; mark <= 5; ++mark) Feed(mark);
  EXPECT_EQ(script->opens, 1);
  if (GetParam().keyframeRequest) {
    encoder.KeyframeRequest = true;
    Feed(6);
  } else {
    // Frame 1 was the first keyframe; frame 31 would be the next.
    for (uint8_t mark = 6; mark <= 30; ++mark) Feed(mark);
    EXPECT_EQ(script->opens, 1);
    Feed(31);
  }
  const uint8_t last = GetParam().keyframeRequest ? 6 : 31;
  ASSERT_TRUE(WaitForDelivered(last));
  ASSERT_EQ(script->searches.size(), 2u);
  EXPECT_EQ(script->searches[1].rate, kLowered);
  const auto inputs = InputsCopy();
  EXPECT_EQ(inputs.back().encoder, 1);
  EXPECT_EQ(inputs[inputs.size() - 2].encoder, 0);
  EXPECT_TRUE(DeliveredCopy().back().keyframe);
  EXPECT_EQ(ChangesCopy().size(), 1u);
  EXPECT_EQ(log.Lines("encoder: Scripted cannot change its bit rate while it runs (0x80004005), reopening it at its "
                      "next keyframe"),
            1);
}

INSTANTIATE_TEST_SUITE_P(Keyframes, RefusedRateTest,
                         ::testing::Values(RefusalCase{"Requested", true}, RefusalCase{"OfTheGop", false}),
                         [](const auto& param) { return std::string(param.param.name); });

// Each reopening costs a search: a refusing encoder is not replaced for a change of a few
// per cent.
TEST_F(RateChangeTest, SmallChangeDoesNotReopenARefusingEncoder) {
  script->refuseRate = true;
  Feed(1);
  SetRate(EncoderRate{9600000, 19200000});
  Feed(2);
  encoder.KeyframeRequest = true;
  Feed(3);
  ASSERT_TRUE(WaitForDelivered(3));
  EXPECT_EQ(script->opens, 1);
  EXPECT_TRUE(DeliveredCopy()[2].keyframe);
}

// The buffer goes with the target: two seconds at the ceiling, a short one below it, so that
// a keyframe holds a slow link a fraction of a second.
TEST(EncoderRate, BufferIsLongAtTheCeilingAndShortBelowIt) {
  EXPECT_EQ(SteadyRate(encoder_settings::kCeilingBitRate).bufferBits, 2 * encoder_settings::kCeilingBitRate);
  const EncoderRate slow = SteadyRate(2000000);
  EXPECT_EQ(slow.bitsPerSecond, 2000000u);
  EXPECT_LE(slow.bufferBits, 2000000u * 3 / 10);
  EXPECT_LE(StartingRate(encoder_settings::kCeilingBitRate).bufferBits, encoder_settings::kCeilingBitRate / 2);
}

}  // namespace
}  // namespace encoder_test
