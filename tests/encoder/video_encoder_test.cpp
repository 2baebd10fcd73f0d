// The encoder thread: the mailbox, sample times, keyframe requests, the search, asynchronous
// encoders' input requests, and the bounded stop.
#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "tests/encoder/video_encoder_fixture.h"
#include "tests/log_capture.h"

namespace encoder_test {
namespace {

TEST_F(VideoEncoderTest, FirstFrameOpensAnEncoderAndComesOutAsIdrWithParameterSets) {
  EXPECT_EQ(encoder.EncoderStatus(), u"starting");
  Submit(1, 64, 32, 100.0);
  ASSERT_TRUE(WaitForDelivered(1));
  const Delivered first = DeliveredCopy()[0];
  EXPECT_TRUE(first.keyframe);
  EXPECT_EQ(first.accessUnit, Prefixed({0x65, 1}));
  EXPECT_EQ(first.sps, SpsFor(64, 32));
  EXPECT_EQ(first.pps, PpsFor(64, 32));
  EXPECT_EQ(encoder.EncoderStatus(), u"Scripted (software)");
  EXPECT_FALSE(encoder.KeyframeRequest.load());
  ASSERT_EQ(script->searches.size(), 1u);
  EXPECT_TRUE(script->searches[0].allowHardware);
}

TEST_F(VideoEncoderTest, OnlyTheNewestOfFramesWaitingInTheMailboxIsEncoded) {
  script->searchGateOpen = false;
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(WaitForSearches(1));  // the thread holds frame 1 and is stuck in the search
  Submit(2, 64, 32, 2.0);
  Submit(3, 64, 32, 3.0);
  {
    std::lock_guard<std::mutex> guard(script->lock);
    script->searchGateOpen = true;
    script->Notify();
  }
  ASSERT_TRUE(WaitForDelivered(2));
  Settle();
  const auto inputs = InputsCopy();
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].firstByte, 1);
  EXPECT_EQ(inputs[1].firstByte, 3);
  EXPECT_FALSE(inputs[1].forcedKeyframe);
}

TEST_F(VideoEncoderTest, TimestampsAreTheSubmittedOnesRelativeToTheOpeningFrame) {
  const double base = 123456.789012345;
  for (int i = 0; i < 4; ++i) {
    Submit(static_cast<uint8_t>(i), 64, 32, base + i / 30.0);
    ASSERT_TRUE(WaitForDelivered(static_cast<size_t>(i) + 1));
  }
  const auto inputs = InputsCopy();
  const auto out = DeliveredCopy();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(inputs[i].sampleTime, static_cast<int64_t>(i / 30.0 * 1e7 + 0.5)) << i;
    EXPECT_NEAR(out[i].timestamp, base + i / 30.0, 100e-9) << i;
  }
}

TEST_F(VideoEncoderTest, EncodedCountGrowsPerHandlerCallNotPerOutput) {
  script->streamChangeOutputCall = 0;  // the first output request reports a format change
  script->separateParameterSetOutput = true;
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(WaitForDelivered(1));
  Submit(2, 64, 32, 2.0);
  ASSERT_TRUE(WaitForDelivered(2));
  Settle();
  const auto out = DeliveredCopy();
  ASSERT_EQ(out.size(), 2u);
  // The sets-only output updated the sets without a call of its own.
  EXPECT_EQ(out[0].accessUnit, Prefixed({0x65, 1}));
  EXPECT_EQ(out[0].sps, SpsFor(64, 32));
  EXPECT_EQ(encoder.encodedCount.load(), 2);
  EXPECT_EQ(countAtCall, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(script->outputTypeResets, 1);
}

TEST_F(VideoEncoderTest, KeyframeRequestForcesTheNextFrame) {
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(WaitForDelivered(1));
  Submit(2, 64, 32, 2.0);
  ASSERT_TRUE(WaitForDelivered(2));
  encoder.KeyframeRequest = true;
  Submit(3, 64, 32, 3.0);
  ASSERT_TRUE(WaitForDelivered(3));
  const auto out = DeliveredCopy();
  EXPECT_FALSE(out[1].keyframe);
  EXPECT_TRUE(out[2].keyframe);
  EXPECT_EQ(out[2].accessUnit, Prefixed({0x65, 3}));
  EXPECT_EQ(script->opens, 1);
}

struct NoEncoderCase {
  const char* name;
  bool allowHardware;
  std::vector<bool> searchesAllowingHardware;
};

class NoEncoderTest : public VideoEncoderTest, public ::testing::WithParamInterface<NoEncoderCase> {};

TEST_P(NoEncoderTest, SizeWithoutEncoderIsSearchedOnceUntilTheSizeChanges) {
  encoder.allowHardware = GetParam().allowHardware;
  script->sizesWithoutEncoder = {{64, 32}};
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(WaitForSearches(GetParam().searchesAllowingHardware.size()));
  ASSERT_TRUE(script->WaitUntil([&] { return encoder.EncoderStatus() == u"no H.264 encoder"; }));
  Submit(2, 64, 32, 2.0);
  Submit(3, 64, 32, 3.0);
  Settle();
  std::vector<bool> allowed;
  for (const auto& search : script->searches) allowed.push_back(search.allowHardware);
  EXPECT_EQ(allowed, GetParam().searchesAllowingHardware);

  Submit(4, 32, 16, 4.0);
  ASSERT_TRUE(WaitForDelivered(1));
  EXPECT_EQ(DeliveredCopy()[0].accessUnit, Prefixed({0x65, 4}));
  EXPECT_EQ(encoder.EncoderStatus(), u"Scripted (software)");
}

INSTANTIATE_TEST_SUITE_P(Modes, NoEncoderTest,
                         ::testing::Values(NoEncoderCase{"HardwareAllowed", true, {true, false}},
                                           NoEncoderCase{"SoftwareOnly", false, {false}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(VideoEncoderTest, NotAcceptedInputIsRetriedOnceAfterDraining) {
  script->notAcceptingInputCall = 1;
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(WaitForDelivered(1));
  Submit(2, 64, 32, 2.0);
  ASSERT_TRUE(WaitForDelivered(2));
  EXPECT_EQ(DeliveredCopy()[1].accessUnit, Prefixed({0x41, 2}));
  EXPECT_EQ(script->opens, 1);
  EXPECT_EQ(script->closes, 0);
}

TEST_F(VideoEncoderTest, AsynchronousEncoderTakesFramesOnlyWhenItAskedForInput) {
  script->async = true;
  script->hardware = true;
  script->autoNeedInput = false;
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(WaitForDelivered(1));
  EXPECT_EQ(encoder.EncoderStatus(), u"Scripted (hardware)");
  // No request pending: both frames wait in the mailbox and the newer replaces the older.
  Submit(2, 64, 32, 2.0);
  Submit(3, 64, 32, 3.0);
  Settle();
  EXPECT_EQ(InputsCopy().size(), 1u);
  {
    std::lock_guard<std::mutex> guard(script->lock);
    script->grantedNeedInput = 1;
  }
  ASSERT_TRUE(WaitForDelivered(2));
  const auto inputs = InputsCopy();
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[1].firstByte, 3);
  EXPECT_NEAR(DeliveredCopy()[1].timestamp, 3.0, 100e-9);
}

// The first frame goes in unasked; from then on the encoder's one request per input it
// consumed must keep frames flowing.
TEST_F(VideoEncoderTest, AsynchronousEncoderWithoutFirstRequestIsFedAndLaterFramesFlow) {
  script->async = true;
  script->initialNeedInput = false;
  const double start = MonotonicSeconds();
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(WaitForDelivered(1));
  EXPECT_GE(MonotonicSeconds() - start, 0.5);
  EXPECT_TRUE(DeliveredCopy()[0].keyframe);
  for (uint8_t mark = 2; mark <= 5; ++mark) {
    Submit(mark, 64, 32, mark);
    ASSERT_TRUE(WaitForDelivered(mark)) << "frame " << int{mark};
  }
  const auto out = DeliveredCopy();
  EXPECT_EQ(out[4].accessUnit, Prefixed({0x41, 5}));
  EXPECT_EQ(script->opens, 1);
}

// "Not now" from an asynchronous encoder (the first frame, fed after the wait for a first
// request that came late) keeps the frame for the request; the encoder stays open.
TEST_F(VideoEncoderTest, AsynchronousNotAcceptingKeepsTheFrameForTheNextRequest) {
  LogCapture log("encoder-async-not-accepting");
  script->async = true;
  script->initialNeedInput = false;
  script->notAcceptingInputCall = 0;
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(script->WaitUntil([&] { return script->inputCalls == 1; }));
  Settle();
  {
    std::lock_guard<std::mutex> guard(script->lock);
    script->grantedNeedInput = 1;
  }
  ASSERT_TRUE(WaitForDelivered(1));
  const Delivered first = DeliveredCopy()[0];
  EXPECT_TRUE(first.keyframe);
  EXPECT_EQ(first.accessUnit, Prefixed({0x65, 1}));
  EXPECT_EQ(script->opens, 1);
  EXPECT_EQ(script->closes, 0);
  EXPECT_EQ(log.Text().find("reopening"), std::string::npos);
}

// A transform that wants a new output type before its first output gives that output at once
// under the new type: an asynchronous one announces each output only once.
TEST_F(VideoEncoderTest, AsynchronousStreamChangeIsFollowedByTheSameOutputAtOnce) {
  script->async = true;
  script->streamChangeOutputCall = 0;
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(WaitForDelivered(1));
  EXPECT_EQ(DeliveredCopy()[0].accessUnit, Prefixed({0x65, 1}));
  EXPECT_EQ(script->outputTypeResets, 1);
  EXPECT_EQ(script->closes, 0);
}

TEST_F(VideoEncoderTest, StopIsBoundedWhenTheThreadIsStuck) {
  script->searchGateOpen = false;
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(WaitForSearches(1));
  const double start = MonotonicSeconds();
  encoder.Stop();
  const double took = MonotonicSeconds() - start;
  EXPECT_GE(took, 1.9);
  EXPECT_LT(took, 3.0);
  // A frame after Stop starts nothing and is not encoded.
  {
    std::lock_guard<std::mutex> guard(script->lock);
    script->searchGateOpen = true;
    script->Notify();
  }
  ASSERT_TRUE(script->WaitUntil([&] { return script->threadEnded; }));
  Submit(2, 64, 32, 2.0);
  Settle();
  EXPECT_EQ(script->searches.size(), 1u);
  EXPECT_LE(InputsCopy().size(), 1u);
}

TEST_F(VideoEncoderTest, StopEndsAnIdleThreadPromptly) {
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(WaitForDelivered(1));
  const double start = MonotonicSeconds();
  encoder.Stop();
  EXPECT_LT(MonotonicSeconds() - start, 0.5);
  EXPECT_TRUE(script->threadEnded);
  EXPECT_EQ(script->closes, 1);
}

class IdleCloseTest : public VideoEncoderTest, public ::testing::WithParamInterface<bool> {};

// With no phone watching no frames come: the open encoder is closed after a while without
// one (synchronous or asynchronous alike), and the next frame opens a new one and starts
// with an IDR frame.
TEST_P(IdleCloseTest, EncoderWithoutFramesIsClosedAndTheNextFrameReopensIt) {
  LogCapture log("idle-close");
  script->async = GetParam();
  encoder.idleCloseSeconds = 0.3;
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(WaitForDelivered(1));
  ASSERT_TRUE(script->WaitUntil([&] { return script->closes == 1; }));
  EXPECT_EQ(log.Lines("encoder: no frame for 0 s, closed until the next one"), 1);
  Submit(2, 64, 32, 2.0);
  ASSERT_TRUE(WaitForDelivered(2));
  const std::vector<Delivered> out = DeliveredCopy();
  EXPECT_TRUE(out[1].keyframe);
  EXPECT_EQ(out[1].accessUnit, Prefixed({0x65, 2}));
  std::lock_guard<std::mutex> guard(script->lock);
  EXPECT_EQ(script->opens, 2);
}

INSTANTIATE_TEST_SUITE_P(SyncAndAsync, IdleCloseTest, ::testing::Bool(),
                         [](const auto& param) { return std::string(param.param ? "Async" : "Sync"); });

}  // namespace
}  // namespace encoder_test
