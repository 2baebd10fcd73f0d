// The picture's rate controller, driven frame by frame with a clock of the test's own and
// scripted readings of the link.
#include "encoder/rate_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "encoder/encoder_settings.h"

namespace {

using encoder_settings::kCeilingBitRate;

// About a frame; a power of two, so that the test's times add up exactly.
constexpr double kFrame = 1.0 / 32;
constexpr double kSound = 3.09e6;
constexpr double kMbit = 1e6;

LinkReading Congested(double acceptedMbit) { return {0.3, acceptedMbit * kMbit, kSound}; }
LinkReading Calm(double age = 0.03) { return {age, 0, kSound}; }

class RateControllerTest : public ::testing::Test {
 protected:
  RateControllerTest() { controller.Restart(now); }

  // Looks at the link once a frame for seconds; the target after each look. A reading
  // without a picture rate stands for a picture that uses its whole target, as moving
  // content does.
  std::vector<uint32_t> Run(double seconds, const LinkReading& reading) {
    std::vector<uint32_t> targets;
    for (const double end = now + seconds; now < end - 1e-9; now += kFrame) {
      LinkReading look = reading;
      if (look.pictureBitsPerSecond == 0) look.pictureBitsPerSecond = controller.Target();
      last = controller.Update(now, look);
      targets.push_back(controller.Target());
    }
    return targets;
  }
  double Mbit() const { return controller.Target() / kMbit; }

  double now = 100;
  RateController controller;
  EncoderRate last;
};

struct LowerCase {
  double acceptedMbit;
  double targetMbit;
};

// On congestion the target goes to 0.85 of what the link carries once the sound has had its
// share, and stays there while the queue drains: it is computed from the measurement, not
// from itself. A queue aged by one large frame on a link that carries far more lowers
// nothing; a link that cannot carry the sound leaves the picture its floor. Each half second
// halves the target at most, so a link far under the target takes a few of them; the
// congestion here comes and goes, as a link's does while it drains.
TEST_F(RateControllerTest, CongestionLowersToWhatTheLinkCarriesForThePicture) {
  const LowerCase cases[] = {{40, 10}, {12, 7.574}, {6, 2.4735}, {4, 0.7735}, {3, 0.25}};
  for (const LowerCase& c : cases) {
    controller.Restart(now);
    Run(0.125, Congested(c.acceptedMbit));
    EXPECT_NEAR(Mbit(), std::max(c.targetMbit, 5.0), 0.001) << c.acceptedMbit << " after one look";
    Run(0.375, Calm(0.1));
    for (int half = 0; half < 6; ++half) {
      Run(0.125, Congested(c.acceptedMbit));
      Run(0.375, Calm(0.1));
    }
    EXPECT_NEAR(Mbit(), c.targetMbit, 0.001) << c.acceptedMbit;
    Run(1.5, Calm());
    EXPECT_NEAR(Mbit(), c.targetMbit, 0.001) << c.acceptedMbit << " once drained";
  }
}

// A link that falls stalls its connection while lost packets are sent again, and one reading
// over the stall says the link carries next to nothing: the target falls to half, not to the
// floor, and the next half second's reading takes it to what the link really carries.
TEST_F(RateControllerTest, OneLowReadingCutsTheTargetToHalfAtMost) {
  Run(kFrame, Congested(2));
  EXPECT_NEAR(Mbit(), 5.0, 0.001);
  Run(0.25, Congested(2));
  EXPECT_NEAR(Mbit(), 5.0, 0.001) << "within the half second";
  Run(0.25 - kFrame, Congested(6));
  Run(kFrame, Congested(6));
  EXPECT_NEAR(Mbit(), 2.5, 0.001) << "half of it again";
  Run(0.375, Calm(0.1));
  Run(0.125, Congested(6));
  EXPECT_NEAR(Mbit(), 2.4735, 0.001);
}

// A queue that stays congested although the link's measurement says it carries the target
// (pieces taken into the connection's free buffer at once read above the link) is believed
// over the measurement: the target is cut by 0.85 each half second until the queue drains.
TEST_F(RateControllerTest, QueueThatStaysCongestedIsCutWhateverTheMeasurementSays) {
  Run(0.5 - kFrame, Congested(12));
  EXPECT_NEAR(Mbit(), 7.574, 0.001);
  Run(2 * kFrame, Congested(12));
  EXPECT_NEAR(Mbit(), 7.574 * 0.85, 0.001);
  Run(0.5, Congested(12));
  EXPECT_NEAR(Mbit(), 7.574 * 0.85 * 0.85, 0.001);
  // Now and then a short congestion, as a keyframe gives, is no such thing.
  for (int i = 0; i < 10; ++i) {
    Run(0.125, Congested(12));
    Run(0.875, Calm());
  }
  EXPECT_NEAR(Mbit(), 7.574 * 0.85 * 0.85, 0.001);
}

TEST_F(RateControllerTest, CongestionWithoutMeasurementCutsStepwise) {
  const std::vector<uint32_t> targets = Run(1.0, {0.3, 0, kSound});
  // At the first look and half a second later: 0.85 each time.
  EXPECT_EQ(targets.front(), static_cast<uint32_t>(kCeilingBitRate * 0.85));
  EXPECT_EQ(targets.back(), static_cast<uint32_t>(static_cast<uint32_t>(kCeilingBitRate * 0.85) * 0.85));
}

// Once the queue stays short the target climbs back step by step, each step a second apart
// and none before 2 s of calm: 8 % a step within 20 % of the rate the link last held the
// picture to, and from there a third, then each calm step doubles the last one's growth, so
// that a link that came back fast is filled again within seconds.
TEST_F(RateControllerTest, CalmLinkIsProbedUpStepByStep) {
  Run(2.0, Congested(4));
  const double floor = Mbit();
  Run(2.0 - kFrame, Calm());
  EXPECT_DOUBLE_EQ(Mbit(), floor) << "no step before 2 s of calm";
  Run(8.0, Calm());
  EXPECT_EQ(controller.Target(), kCeilingBitRate) << "from 0.77 Mbit/s to the ceiling within 10 s of calm";
  Run(2.0, Calm());

  Run(1.0, Congested(6));
  const double base = Mbit();
  Run(2.0, Calm());
  EXPECT_NEAR(Mbit(), base * 1.08, 0.001);
  Run(2.0, Calm());
  EXPECT_NEAR(Mbit(), base * 1.08 * 1.08 * 1.08, 0.001) << "still within 20 % of the rate held to";
  Run(2.0, Calm());
  EXPECT_NEAR(Mbit(), base * 1.08 * 1.08 * 1.08 * 1.32 * 1.64, 0.001);
}

// A step that brings the delay back is undone (the target goes below it, as far as the
// link's measurement says) and the next one waits 4 s instead of 2.
TEST_F(RateControllerTest, StepThatBringsTheDelayBackIsUndoneAndTheNextWaitsLonger) {
  Run(1.0, Congested(6));
  Run(2.0, Calm(0.1));
  const double stepped = Mbit();
  Run(0.5, Calm(0.1));
  Run(kFrame, Congested(8));  // 0.85 x (8 - 3.09) would be above the step
  EXPECT_NEAR(Mbit(), stepped / 1.08, 0.001);
  Run(4.0 - kFrame, Calm(0.1));
  EXPECT_NEAR(Mbit(), stepped / 1.08, 0.001) << "the next step waits 4 s";
  Run(2 * kFrame, Calm(0.1));
  EXPECT_NEAR(Mbit(), stepped, 0.001);
}

// A still screen that leaves most of its target unused shows nothing of what the link would
// carry: its target climbs 8 % a step, never faster and never to the ceiling, whose long
// buffer would let its next keyframe hold a slow link for seconds; the link is then not said
// to limit it. Moving content that fills its target climbs as usual.
TEST_F(RateControllerTest, PictureThatLeavesItsTargetUnusedClimbsSlowlyAndNotToTheCeiling) {
  Run(1.0, Congested(6));
  const double base = Mbit();
  const LinkReading still{0.03, 0, kSound, 0.1 * kMbit};
  Run(6.0, still);
  EXPECT_NEAR(Mbit(), base * 1.08 * 1.08 * 1.08 * 1.08 * 1.08, 0.001) << "8 % a step from 2 s of calm on";
  Run(60.0, still);
  EXPECT_NEAR(Mbit(), 9.0, 0.001);
  EXPECT_EQ(controller.Verdict(), LinkVerdict::kCarriesAll);
  // From the floor, where a link that could not even carry the sound left it, a still
  // screen's steps grow once the link has been calm for 8 s.
  Run(3.0, Congested(3));
  EXPECT_NEAR(Mbit(), 0.25, 0.001);
  Run(16.0, still);
  EXPECT_NEAR(Mbit(), 9.0, 0.001);
  EXPECT_EQ(controller.Verdict(), LinkVerdict::kCarriesAll);
  EXPECT_EQ(last, SteadyRate(9000000)) << "the short buffer";
  Run(1.0, Calm());
  EXPECT_EQ(controller.Target(), kCeilingBitRate);
}

TEST_F(RateControllerTest, VerdictSaysWhatTheLinkAllows) {
  EXPECT_EQ(controller.Verdict(), LinkVerdict::kCarriesAll);
  Run(0.5, Congested(6));
  EXPECT_EQ(controller.Verdict(), LinkVerdict::kLimitsPicture);
  // A falling link's connection stalls for its resent packets, and what it took over the
  // stall reads low for a moment: that alone says nothing of the sound.
  Run(1.0, Congested(2));
  EXPECT_EQ(controller.Verdict(), LinkVerdict::kLimitsPicture) << "a second's low reading";
  Run(0.5, Congested(6));
  // 3.3 Mbit/s carries the sound's 3.09 but not it and a picture.
  Run(1.5 - kFrame, Congested(3.3));
  EXPECT_EQ(controller.Verdict(), LinkVerdict::kLimitsPicture) << "said after 1.5 s";
  Run(kFrame, Congested(3.3));
  EXPECT_EQ(controller.Verdict(), LinkVerdict::kCannotCarrySound);
  Run(0.5, Congested(3.6));
  EXPECT_EQ(controller.Verdict(), LinkVerdict::kCannotCarrySound) << "until it carries clearly more";
  Run(0.5, Congested(4));
  EXPECT_EQ(controller.Verdict(), LinkVerdict::kLimitsPicture);
  Run(0.5, Congested(3.3));
  Run(2.0, Calm());
  EXPECT_EQ(controller.Verdict(), LinkVerdict::kLimitsPicture) << "a calm queue carries the sound";
}

// A new phone starts at the ceiling, its first frame with the short buffer that spends what
// an idle encoder saved up, whatever the previous phone's link taught.
TEST_F(RateControllerTest, NewPhoneStartsGentlyAtTheCeiling) {
  Run(1.0, Congested(4));
  controller.Restart(now);
  Run(kFrame, Calm());
  EXPECT_EQ(last, StartingRate(kCeilingBitRate));
  Run(kFrame, Calm());
  EXPECT_EQ(last, SteadyRate(kCeilingBitRate));
  EXPECT_GT(SteadyRate(kCeilingBitRate).bufferBits, StartingRate(kCeilingBitRate).bufferBits);
  EXPECT_EQ(StartingRate(kCeilingBitRate).bitsPerSecond, kCeilingBitRate);
  EXPECT_EQ(controller.Verdict(), LinkVerdict::kCarriesAll);
}

}  // namespace
