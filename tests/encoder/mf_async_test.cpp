// The encoder thread on the Media Foundation adapter when transforms behave as real drivers
// do: failing while they run, reporting errors, falling silent, refusing an input they did
// not ask for, and holding outputs when they are closed.
#include <windows.h>
#include <mferror.h>
#include <mftransform.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/encoder/mf_test_support_win32.h"
#include "tests/encoder/scripted_transform_win32.h"
#include "tests/log_capture.h"

namespace {

using namespace mf_test;

constexpr HRESULT kDeviceRemoved = static_cast<HRESULT>(0x887A0005);  // DXGI_ERROR_DEVICE_REMOVED

std::string ClassText() {
  wchar_t text[40] = {};
  StringFromGUID2(kScriptedTransformClass, text, 40);
  return ToUtf8(WideString(reinterpret_cast<const char16_t*>(text)));
}

// How the encoder names a transform: its friendly name, or where it has none (Wine's local
// transforms) what tells it apart, its class.
std::string Label(const WideString& name) { return name.empty() ? ClassText() : ToUtf8(name); }

// A transform that fails while it runs (a hardware encoder whose sessions another program
// holds) is taken again by the searches until it has failed three times; from then on the
// search leaves it out, known by its class, and takes the next transform.
TEST_F(TransformEncoderTest, TransformThatKeepsFailingIsSkippedAndTheNextIsTaken) {
  LogCapture log("mf-keeps-failing");
  // The failing one first in the search: registered before the working one.
  UnregisterScriptedTransforms();
  ASSERT_TRUE(RegisterScriptedTransformByClass(L"Failing H.264 Encoder"));
  ASSERT_TRUE(RegisterScriptedTransform(kTransformName));
  const WideString failingName = ActivationName(0);
  const WideString workingName = ActivationName(1);
  script.classTransformFails = true;
  for (int mark = 1; mark <= 3; ++mark) {
    Submit(static_cast<uint8_t>(mark), mark);
    ASSERT_TRUE(WaitUntil([&] { return Recorded([](TransformScript& s) { return s.failedInputs; }) >= mark; }));
  }
  Submit(4, 4.0);
  ASSERT_TRUE(WaitForDelivered(1));
  encoder.Stop();
  EXPECT_EQ(delivered[0].accessUnit, Prefixed({0x65, 4}));
  EXPECT_EQ(script.inputOrigins, std::vector<TransformOrigin>{TransformOrigin::Factory});
  EXPECT_EQ(ToUtf8(encoder.EncoderStatus()),
            ToUtf8(workingName) + " (software); " + Label(failingName) + " kept failing and is skipped");
  EXPECT_EQ(log.Lines("encoder: the encoder refused a picture (ProcessInput " +
                      Hresult(MF_E_HW_MFT_FAILED_START_STREAMING) + "), reopening"),
            3);
  EXPECT_EQ(log.Lines("encoder: " + Label(failingName) + " failed 3 times while running, skipped for 10 min"), 1);
  EXPECT_EQ(log.Lines("encoder: " + Label(failingName) + " is skipped, it kept failing"), 1);
}

struct AsyncFailureCase {
  const char* name;
  int errorAfterInput;
  int silentAfterInput;
  std::string line;
};

void PrintTo(const AsyncFailureCase& c, std::ostream* out) { *out << c.name; }

class AsyncFailureTest : public TransformEncoderTest, public ::testing::WithParamInterface<AsyncFailureCase> {};

// An asynchronous transform that reports an error (a GPU reset) or stops asking for input while
// frames wait is closed and reopened; the stream goes on from an IDR frame of the new one.
TEST_P(AsyncFailureTest, TransformIsReopenedAndTheStreamGoesOn) {
  LogCapture log(std::string("mf-async-failure-") + GetParam().name);
  script.async = true;
  script.errorAfterInput = GetParam().errorAfterInput;
  script.errorStatus = kDeviceRemoved;
  script.silentAfterInput = GetParam().silentAfterInput;
  Submit(1, 1.0);
  ASSERT_TRUE(WaitForDelivered(1));
  Submit(2, 2.0);
  ASSERT_TRUE(WaitForDelivered(2));
  encoder.Stop();
  EXPECT_TRUE(delivered[1].keyframe);
  EXPECT_EQ(delivered[1].accessUnit, Prefixed({0x65, 2}));
  EXPECT_EQ(script.created, 2);
  EXPECT_EQ(log.Lines(GetParam().line), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AsyncFailureTest,
    ::testing::Values(AsyncFailureCase{"ErrorEvent", 0, -1,
                                       "encoder: the encoder reported an error (event " + Hresult(kDeviceRemoved) +
                                           "), reopening"},
                      AsyncFailureCase{"Silence", -1, 0, "encoder: no event for 2 s while frames wait, reopening"}),
    [](const auto& param) { return std::string(param.param.name); });

// The first request comes after the thread's half-second wait (a cold driver), so the first
// frame goes in unasked and the transform answers "not now": the frame waits for the request
// and goes in then, and the transform stays open.
TEST_F(TransformEncoderTest, AsynchronousNotAcceptingKeepsTheFrameForTheRequest) {
  LogCapture log("mf-async-not-accepting");
  script.async = true;
  script.holdFirstRequest = true;
  Submit(1, 1.0);
  ASSERT_TRUE(WaitUntil([&] { return Recorded([](TransformScript& s) { return s.refusedInputs; }) == 1; }));
  script.LetHeldRequestCome();
  ASSERT_TRUE(WaitForDelivered(1));
  encoder.Stop();
  EXPECT_TRUE(delivered[0].keyframe);
  EXPECT_EQ(delivered[0].accessUnit, Prefixed({0x65, 1}));
  EXPECT_EQ(script.created, 1);
  EXPECT_EQ(script.refusedInputs, 1);
  EXPECT_EQ(log.Text().find("reopening"), std::string::npos);
}

struct CloseCase {
  const char* name;
  bool drainCompletes;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class CloseTest : public TransformEncoderTest, public ::testing::WithParamInterface<CloseCase> {};

// An asynchronous transform still holding an output is drained and shut down before it is
// released; a drain that never completes costs a bounded wait.
TEST_P(CloseTest, AsynchronousTransformIsDrainedAndShutDownBeforeItIsReleased) {
  LogCapture log(std::string("mf-close-") + GetParam().name);
  script.async = true;
  script.outputDelay = 1;  // an output is announced with the next input, or at a drain
  script.drainCompletes = GetParam().drainCompletes;
  Submit(1, 1.0);
  ASSERT_TRUE(WaitUntil([&] { return Recorded([](TransformScript& s) { return s.inputTimes.size(); }) == 1; }));
  Submit(2, 2.0);
  ASSERT_TRUE(WaitForDelivered(1));
  EXPECT_TRUE(encoder.Stop());
  const std::vector<MFT_MESSAGE_TYPE> closing(script.messages.end() - 3, script.messages.end());
  EXPECT_EQ(closing, (std::vector<MFT_MESSAGE_TYPE>{MFT_MESSAGE_NOTIFY_END_OF_STREAM, MFT_MESSAGE_COMMAND_DRAIN,
                                                    MFT_MESSAGE_NOTIFY_END_STREAMING}));
  EXPECT_EQ(script.shutdowns, 1);
  EXPECT_EQ(script.heldAtShutdown, std::vector<size_t>{0});  // frame 2's output was fetched
  EXPECT_EQ(script.releasedWithoutShutdown, 0);
  EXPECT_EQ(delivered.size(), 1u);  // what the drain gave goes nowhere
  EXPECT_EQ(log.Lines("encoder: the encoder did not finish draining within 0.5 s"),
            GetParam().drainCompletes ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Drains, CloseTest,
                         ::testing::Values(CloseCase{"DrainCompletes", true},
                                           CloseCase{"DrainNeverCompletes", false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// An open asynchronous transform with nothing to do (a still screen between its repeats, or no
// phone) leaves the encoder thread asleep: its events are waited for, not looked for, so an
// idle second asks the queue for next to nothing (looking every millisecond asked about a
// thousand times). The frame after the idle second still comes out.
TEST_F(TransformEncoderTest, IdleAsynchronousTransformIsWaitedOnNotPolled) {
  script.async = true;
  Submit(1, 1.0);
  ASSERT_TRUE(WaitForDelivered(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int before = Recorded([](TransformScript& s) { return s.eventRequests; });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int during = Recorded([](TransformScript& s) { return s.eventRequests; }) - before;
  EXPECT_LE(during, 10);
  Submit(2, 2.0);
  ASSERT_TRUE(WaitForDelivered(2));
  EXPECT_EQ(DeliveredCopy()[1].accessUnit, Prefixed({0x41, 2}));
}

}  // namespace
