// The picture's rate between the link's measurement and the encoder, driven with a clock of
// the test's own: a new phone starts over, the encoder's own output decides whether a step up
// tests anything, and the log says what the link does to the picture without repeating itself.
#include "program/picture_rate.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/log_capture.h"

namespace {

constexpr double kFrame = 1.0 / 32;
constexpr double kSound = 3.09e6;

LinkLoad Load(uint64_t generation, double age, double acceptedMbit) {
  LinkLoad load;
  load.generation = generation;
  load.queueAge = age + 0.05;  // the PC's own time from capture to the queue on top
  load.waitAge = age;
  load.rateKnown = acceptedMbit > 0;
  load.acceptedBitsPerSecond = acceptedMbit * 1e6;
  load.soundBitsPerSecond = kSound;
  return load;
}

class PictureRateTest : public ::testing::Test {
 protected:
  // One look a frame; each frame, the encoder makes bytesPerFrame.
  EncoderRate Run(double seconds, const LinkLoad& load, size_t bytesPerFrame) {
    EncoderRate rate;
    for (const double end = now + seconds; now < end - 1e-9; now += kFrame) {
      rate = picture.Follow(load, now);
      picture.Made(bytesPerFrame, now);
    }
    return rate;
  }

  double now = 50;
  PictureRate picture;
};

TEST_F(PictureRateTest, NewPhoneStartsOverAtTheCeilingWithTheShortBuffer) {
  Run(1.0, Load(1, 0.3, 6), 10000);
  EXPECT_LT(picture.Target(), encoder_settings::kCeilingBitRate);
  EXPECT_EQ(picture.Verdict(), LinkVerdict::kLimitsPicture);
  EXPECT_EQ(picture.Follow(Load(2, 0, 0), now), StartingRate(encoder_settings::kCeilingBitRate));
  EXPECT_EQ(picture.Target(), encoder_settings::kCeilingBitRate);
  EXPECT_EQ(picture.Verdict(), LinkVerdict::kCarriesAll);
}

// A PC slow to make its pictures (two busy cores, a DAW beside) ages them before they reach
// the link: that is no congestion, and the target stays where the link allows it.
TEST_F(PictureRateTest, SlowEncoderOnAFastLinkKeepsTheTarget) {
  LinkLoad slowPc = Load(1, 0.01, 0);
  slowPc.queueAge = 0.35;
  Run(10.0, slowPc, 40000);
  EXPECT_EQ(picture.Target(), encoder_settings::kCeilingBitRate);
  EXPECT_EQ(picture.Verdict(), LinkVerdict::kCarriesAll);
}

// The link's rate is taken only once the link says it knows it; before that a congested
// queue cuts the target stepwise.
TEST_F(PictureRateTest, RateTheLinkDoesNotYetKnowIsNotTaken) {
  LinkLoad unknown = Load(1, 0.3, 6);
  unknown.rateKnown = false;
  Run(kFrame, unknown, 10000);
  EXPECT_EQ(picture.Target(), static_cast<uint32_t>(encoder_settings::kCeilingBitRate * 0.85));
  // Known, it is taken at once (no cut without it is due yet), as far as the half that one
  // half second may take off.
  Run(kFrame, Load(1, 0.3, 6), 10000);
  EXPECT_EQ(picture.Target(), encoder_settings::kCeilingBitRate / 2);
}

// What the encoder makes is the picture's rate: a still screen's few bytes a frame show
// little of the link, and its target climbs slowly; moving content that fills its target
// climbs faster.
TEST_F(PictureRateTest, EncoderThatFillsItsTargetClimbsFasterThanAStillScreen) {
  PictureRate moving;
  double movingNow = now;
  Run(1.0, Load(1, 0.3, 6), 10000);
  for (; movingNow < now - 1e-9; movingNow += kFrame) moving.Follow(Load(1, 0.3, 6), movingNow);
  const uint32_t held = picture.Target();
  ASSERT_EQ(moving.Target(), held);
  for (const double end = now + 7.0; now < end - 1e-9; now += kFrame, movingNow += kFrame) {
    picture.Follow(Load(1, 0.02, 0), now);
    picture.Made(500, now);
    moving.Follow(Load(1, 0.02, 0), movingNow);
    moving.Made(moving.Target() / 8 / 32 + 1, movingNow);
  }
  EXPECT_GT(picture.Target(), held);
  EXPECT_GT(moving.Target(), picture.Target() * 1.5);
}

TEST_F(PictureRateTest, LogSaysWhenTheLinkLimitsThePictureAndWhenItNoLongerDoes) {
  LogCapture log("picture-rate");
  Run(0.5, Load(1, 0.02, 0), 40000);
  EXPECT_EQ(log.Text(), "");
  Run(1.0, Load(1, 0.3, 6), 10000);
  EXPECT_EQ(log.Lines("link: Slow Wi-Fi: the picture is sent at 5 Mbit/s"), 1);
  // The rate goes on changing (down to 2.5, then the climb each second); the log says it
  // again only after 5 s.
  Run(3.5, Load(1, 0.02, 0), 40000);
  const std::string said = log.Text();
  EXPECT_EQ(said.find("Slow Wi-Fi"), said.rfind("Slow Wi-Fi")) << said;
  Run(10.0, Load(1, 0.02, 0), 40000);
  EXPECT_NE(log.Text().find("link: the Wi-Fi carries the whole picture again: it is sent at "), std::string::npos);
  // Not even the sound fits: said as soon as the link has read so for 1.5 s, whatever was
  // said a moment ago.
  Run(1.0, Load(1, 0.3, 3.2), 10000);
  EXPECT_EQ(log.Lines("link: Wi-Fi too slow even for the sound (about 3.5 Mbit/s)"), 0);
  Run(0.6, Load(1, 0.3, 3.2), 10000);
  EXPECT_EQ(log.Lines("link: Wi-Fi too slow even for the sound (about 3.5 Mbit/s)"), 1);
}

}  // namespace
