// Encoders that fail while they run: reopened, counted, and skipped once they keep failing;
// failures of one frame that leave the encoder open.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "encoder/encoder_failures.h"
#include "tests/encoder/video_encoder_fixture.h"
#include "tests/log_capture.h"

namespace encoder_test {
namespace {

using std::chrono::milliseconds;

TEST_F(VideoEncoderTest, FailedInputClosesTheEncoderAndTheNextFrameReopensWithIdr) {
  script->failInputCall = 1;
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(WaitForDelivered(1));
  Submit(2, 64, 32, 2.0);
  ASSERT_TRUE(script->WaitUntil([&] { return script->closes == 1; }));
  // Had the closed encoder's size been kept, a frame of the same size would go to the closed
  // encoder instead of reopening one: the reopen below is what shows that it was dropped.
  Settle();
  Submit(3, 64, 32, 3.0);
  ASSERT_TRUE(WaitForDelivered(2));
  const auto out = DeliveredCopy();
  EXPECT_TRUE(out[1].keyframe);
  EXPECT_EQ(out[1].accessUnit, Prefixed({0x65, 3}));
  EXPECT_EQ(script->opens, 2);
  EXPECT_EQ(InputsCopy().back().encoder, 1);
}

// A lost output may have been the keyframe, and later frames refer to it: the stream starts
// over from an IDR frame. Losses and unbuilt inputs are logged once per opened encoder.
TEST_F(VideoEncoderTest, LostOutputAsksForAKeyframeAndUnbuiltInputIsDropped) {
  LogCapture log("encoder-lost-output");
  script->lostOutput = 1;        // frame 2's output
  script->unbuiltInputCall = 2;  // frame 3
  for (uint8_t mark = 1; mark <= 3; ++mark) {
    Submit(mark, 64, 32, mark);
    ASSERT_TRUE(script->WaitUntil([&] { return script->inputCalls >= mark; })) << int{mark};
    Settle();
  }
  Submit(4, 64, 32, 4.0);
  ASSERT_TRUE(WaitForDelivered(2));
  const auto out = DeliveredCopy();
  EXPECT_EQ(out[0].accessUnit, Prefixed({0x65, 1}));
  EXPECT_TRUE(out[1].keyframe);
  EXPECT_EQ(out[1].accessUnit, Prefixed({0x65, 4}));  // forced although frame 3 never went in
  EXPECT_EQ(script->opens, 1);
  EXPECT_EQ(log.Lines("encoder: the encoder's output could not be read (0x80004005), dropped; asking for a keyframe"),
            1);
  EXPECT_EQ(log.Lines("encoder: a picture could not be handed to the encoder (0x80004005), dropped"), 1);
}

// An encoder that fails while it runs (one that enumerates but cannot run on this machine, or
// whose sessions another program holds) is taken again by the searches after its first
// failures; after the third it is left out for the rest of the run, so that the search falls
// through to the software encoder, also for other sizes, and the status says why.
TEST_F(VideoEncoderTest, EncoderThatKeepsFailingIsSkippedAndTheSearchFallsThrough) {
  LogCapture log("encoder-keeps-failing");
  script->hardwareCandidate = true;
  script->failingIdentity = u"hw";
  for (int mark = 1; mark <= 3; ++mark) {
    Submit(static_cast<uint8_t>(mark), 64, 32, mark);
    ASSERT_TRUE(script->WaitUntil([&] { return script->closes >= mark; })) << mark;
  }
  Submit(4, 64, 32, 4.0);
  ASSERT_TRUE(WaitForDelivered(1));
  Submit(5, 48, 16, 5.0);
  ASSERT_TRUE(WaitForDelivered(2));
  const auto out = DeliveredCopy();
  EXPECT_EQ(out[0].accessUnit, Prefixed({0x65, 4}));
  EXPECT_EQ(out[1].accessUnit, Prefixed({0x65, 5}));
  EXPECT_EQ(encoder.EncoderStatus(), u"Scripted (software); Scripted HW kept failing and is skipped");
  const std::vector<WideString> none;
  const std::vector<WideString> hardware = {u"hw"};
  std::vector<std::pair<bool, std::vector<WideString>>> searches;
  for (const auto& search : script->searches) searches.push_back({search.allowHardware, search.skipped});
  EXPECT_EQ(searches, (std::vector<std::pair<bool, std::vector<WideString>>>{{true, none},
                                                                             {true, none},
                                                                             {true, none},
                                                                             {true, hardware},
                                                                             {false, hardware},
                                                                             {true, hardware},
                                                                             {false, hardware}}));
  EXPECT_EQ(log.Lines("encoder: the encoder refused a picture (ProcessInput 0x80004005), reopening"), 3);
  EXPECT_EQ(log.Lines("encoder: Scripted HW failed 3 times while running, skipped for 10 min"), 1);
}

struct RunFailureCase {
  const char* name;
  int errorEventAfterInput;
  int failOutputCall;
  const char* line;
};

void PrintTo(const RunFailureCase& c, std::ostream* out) { *out << c.name; }

class RunFailureTest : public VideoEncoderTest, public ::testing::WithParamInterface<RunFailureCase> {};

// An asynchronous encoder reports a failure of its own at any time by an error event, or
// announces an output it then does not give: either way it is reopened, and the next frame
// comes out of the new encoder as an IDR frame.
TEST_P(RunFailureTest, AsynchronousEncoderIsReopenedAndTheStreamGoesOnFromAnIdrFrame) {
  LogCapture log(std::string("encoder-run-failure-") + GetParam().name);
  script->async = true;
  script->errorEventAfterInput = GetParam().errorEventAfterInput;
  script->failOutputCall = GetParam().failOutputCall;
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(script->WaitUntil([&] { return script->closes == 1; }));
  Submit(2, 64, 32, 2.0);
  ASSERT_TRUE(script->WaitUntil([&] { return !delivered.empty() && delivered.back().accessUnit[5] == 2; }));
  const auto inputs = InputsCopy();
  EXPECT_EQ(inputs.back().encoder, 1);
  EXPECT_TRUE(inputs.back().forcedKeyframe);
  EXPECT_TRUE(DeliveredCopy().back().keyframe);
  EXPECT_EQ(script->opens, 2);
  EXPECT_EQ(log.Lines(GetParam().line), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RunFailureTest,
    ::testing::Values(
        RunFailureCase{"ErrorEvent", 0, -1, "encoder: the encoder reported an error (event 0x887a0005), reopening"},
        RunFailureCase{"FailedOutput", -1, 0,
                       "encoder: the encoder's output could not be taken (ProcessOutput 0x80004005), reopening"}),
    [](const auto& param) { return std::string(param.param.name); });

// A transform that stops asking for input leaves frames in the mailbox: after 2 s with a frame
// waiting and no event it is reopened. An idle encoder, with no frame waiting, is left alone.
TEST_F(VideoEncoderTest, AsynchronousEncoderThatFallsSilentWhileFramesWaitIsReopened) {
  LogCapture log("encoder-silent");
  script->async = true;
  script->autoNeedInput = false;
  Submit(1, 64, 32, 1.0);
  ASSERT_TRUE(WaitForDelivered(1));
  std::this_thread::sleep_for(milliseconds(2200));
  EXPECT_EQ(script->closes, 0);
  Submit(2, 64, 32, 2.0);
  ASSERT_TRUE(WaitForDelivered(2));
  const auto inputs = InputsCopy();
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[1].encoder, 1);
  EXPECT_TRUE(DeliveredCopy()[1].keyframe);
  EXPECT_EQ(log.Lines("encoder: no event for 2 s while frames wait, reopening"), 1);
}

}  // namespace
}  // namespace encoder_test

namespace encoder_test {
namespace {

// What made an encoder fail may pass: failures are forgotten after a quiet while, and a
// skipped encoder is searched again ten minutes after its last failure, with a count that
// starts afresh.
TEST(EncoderFailureCount, FailuresAreForgottenAfterAQuietWhile) {
  LogCapture log("failures-forgotten");
  constexpr double kForget = EncoderFailures::kForgetSeconds;
  EncoderFailures failures;
  // Two failures, then a quiet while: the third, much later, is the first of a new count.
  failures.Count(u"hw", u"GPU", 100.0);
  failures.Count(u"hw", u"GPU", 101.0);
  failures.Count(u"hw", u"GPU", 101.0 + kForget);
  EXPECT_TRUE(failures.Skipped(102.0 + kForget).empty());

  failures.Count(u"hw", u"GPU", 102.0 + kForget);
  failures.Count(u"hw", u"GPU", 103.0 + kForget);
  failures.Count(u"sw", u"Software", 103.0 + kForget);
  EXPECT_EQ(failures.Skipped(103.0 + kForget), std::vector<WideString>{u"hw"});
  EXPECT_EQ(failures.Note(), u"; GPU kept failing and is skipped");
  EXPECT_EQ(failures.Skipped(102.9 + 2 * kForget), std::vector<WideString>{u"hw"});

  EXPECT_TRUE(failures.Skipped(103.0 + 2 * kForget).empty());
  EXPECT_EQ(failures.Note(), u"");
  EXPECT_EQ(log.Lines("encoder: GPU is tried again"), 1);
  // Tried again, it needs three new failures to be skipped once more.
  failures.Count(u"hw", u"GPU", 104.0 + 2 * kForget);
  failures.Count(u"hw", u"GPU", 105.0 + 2 * kForget);
  EXPECT_TRUE(failures.Skipped(105.0 + 2 * kForget).empty());
}

}  // namespace
}  // namespace encoder_test
