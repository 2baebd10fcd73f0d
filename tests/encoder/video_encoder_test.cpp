#include "encoder/video_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "tests/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

constexpr milliseconds kWaitLimit{5000};
constexpr uint32_t kFailureCode = 0x80004005;
constexpr uint32_t kDeviceRemoved = 0x887a0005;  // DXGI_ERROR_DEVICE_REMOVED, as a GPU reset reports it

// What the scripted encoders were asked and how they behave; shared between the test and
// the encoder thread, always under its lock.
struct Script {
  std::mutex lock;
  std::condition_variable changed;

  // Behaviour.
  bool async = false;
  bool hardware = false;
  bool inBandParameterSets = true;
  bool sequenceHeader = false;
  bool separateParameterSetOutput = false;  // keyframes: the sets come as an output of their own
  bool initialNeedInput = true;             // asynchronous: the first input request comes at once
  bool autoNeedInput = true;                // asynchronous: every input is followed by a new request
  std::set<std::pair<int32_t, int32_t>> sizesWithoutEncoder;
  int failInputCall = -1;          // the ProcessInput call (counted from 0) that fails
  int notAcceptingInputCall = -1;  // the ProcessInput call that is not accepted
  int streamChangeOutputCall = -1;
  int lostOutput = -1;            // the output (counted from 0) that cannot be read
  int unbuiltInputCall = -1;      // the ProcessInput call whose input cannot be built
  int failOutputCall = -1;        // the ProcessOutput call that fails
  int errorEventAfterInput = -1;  // asynchronous: the input (counted from 0) after which an error event comes
  // A hardware encoder besides the software one: searches allowing hardware find it first.
  bool hardwareCandidate = false;
  WideString failingIdentity;  // every input of that encoder fails
  bool searchGateOpen = true;
  int grantedNeedInput = 0;

  // Record.
  struct Search {
    int32_t width;
    int32_t height;
    bool allowHardware;
    std::vector<WideString> skipped;
  };
  struct Input {
    uint8_t firstByte;
    int64_t sampleTime;
    bool forcedKeyframe;
    int encoder;
  };
  std::vector<Search> searches;
  std::vector<Input> inputs;
  int inputCalls = 0;
  int outputCalls = 0;
  int outputsGiven = 0;
  int opens = 0;
  int closes = 0;
  int outputTypeResets = 0;
  bool threadBegun = false;
  bool threadEnded = false;

  // Also wakes every few milliseconds, for conditions no notification announces (the status).
  template <typename Predicate>
  bool WaitUntil(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    std::unique_lock<std::mutex> guard(lock);
    while (!predicate()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      changed.wait_for(guard, milliseconds(5));
    }
    return true;
  }
  void Notify() { changed.notify_all(); }
};

Bytes SpsFor(int32_t width, int32_t height) {
  return {0x67, static_cast<uint8_t>(width), static_cast<uint8_t>(height)};
}
Bytes PpsFor(int32_t width, int32_t height) {
  return {0x68, static_cast<uint8_t>(width), static_cast<uint8_t>(height)};
}

void AppendAnnexB(Bytes& out, const Bytes& unit) {
  out.insert(out.end(), {0, 0, 0, 1});
  out.insert(out.end(), unit.begin(), unit.end());
}

// An encoder without reordering: each input gives one output at once, an IDR slice with the
// frame's first byte when a keyframe was forced, else a P slice with it.
class ScriptedEncoder : public OpenedEncoder {
 public:
  ScriptedEncoder(std::shared_ptr<Script> script, int32_t width, int32_t height, int index, bool hardware)
      : script_(std::move(script)), width_(width), height_(height), index_(index), hardware_(hardware) {
    std::lock_guard<std::mutex> guard(script_->lock);
    async_ = script_->async;
    if (async_ && script_->initialNeedInput) events_.push_back(EncoderEvent::NeedInput);
  }

  WideString Name() const override { return hardware_ ? u"Scripted HW" : u"Scripted"; }
  WideString Identity() const override { return hardware_ ? u"hw" : u"sw"; }
  bool IsAsync() const override { return async_; }
  bool IsHardware() const override { return hardware_ || script_->hardware; }

  EncoderEvent NextEvent() override {
    std::lock_guard<std::mutex> guard(script_->lock);
    if (!events_.empty()) {
      const EncoderEvent event = events_.front();
      events_.pop_front();
      return event;
    }
    if (script_->grantedNeedInput > 0) {
      --script_->grantedNeedInput;
      return EncoderEvent::NeedInput;
    }
    return EncoderEvent::None;
  }

  InputResult ProcessInput(const uint8_t* data, size_t size, int64_t sampleTime, int64_t duration) override {
    std::lock_guard<std::mutex> guard(script_->lock);
    const int call = script_->inputCalls++;
    EXPECT_EQ(size, static_cast<size_t>(width_) * height_ * 3 / 2);
    EXPECT_EQ(duration, 333333);
    if (call == script_->failInputCall || Identity() == script_->failingIdentity) {
      return {InputResult::Failed, kFailureCode};
    }
    if (call == script_->notAcceptingInputCall) return {InputResult::NotAccepting, 0xc00d36b5};
    if (call == script_->unbuiltInputCall) {
      forceKeyframe_ = false;  // a forced keyframe applied to the input that never came
      return {InputResult::BufferFailed, kFailureCode};
    }
    script_->inputs.push_back({data[0], sampleTime, forceKeyframe_, index_});
    Bytes out;
    if (forceKeyframe_) {
      Bytes sets;
      if (script_->inBandParameterSets) {
        AppendAnnexB(sets, SpsFor(width_, height_));
        AppendAnnexB(sets, PpsFor(width_, height_));
      }
      if (script_->separateParameterSetOutput) {
        outputs_.push_back({std::move(sets), sampleTime});
      } else {
        out = std::move(sets);
      }
      AppendAnnexB(out, {0x65, data[0]});
    } else {
      AppendAnnexB(out, {0x41, data[0]});
    }
    forceKeyframe_ = false;
    outputs_.push_back({std::move(out), sampleTime});
    if (async_) {
      events_.push_back(EncoderEvent::HaveOutput);
      if (static_cast<int>(script_->inputs.size()) - 1 == script_->errorEventAfterInput) {
        events_.push_back({EncoderEvent::Error, kDeviceRemoved});
      } else if (script_->autoNeedInput) {
        events_.push_back(EncoderEvent::NeedInput);
      }
    }
    script_->Notify();
    return {InputResult::Ok, 0};
  }

  OutputResult ProcessOutput(Bytes& bytes) override {
    std::lock_guard<std::mutex> guard(script_->lock);
    OutputResult result;
    const int call = script_->outputCalls++;
    if (call == script_->streamChangeOutputCall) {
      result.kind = OutputResult::StreamChange;
      return result;
    }
    if (call == script_->failOutputCall) {
      result.kind = OutputResult::Failed;
      result.code = kFailureCode;
      return result;
    }
    if (outputs_.empty()) {
      result.kind = OutputResult::NeedMoreInput;
      return result;
    }
    if (script_->outputsGiven++ == script_->lostOutput) {
      outputs_.pop_front();
      result.kind = OutputResult::Lost;
      result.code = kFailureCode;
      return result;
    }
    bytes = std::move(outputs_.front().first);
    result.sampleTime = outputs_.front().second;
    outputs_.pop_front();
    result.kind = OutputResult::Ok;
    return result;
  }

  void RenewOutputType() override {
    std::lock_guard<std::mutex> guard(script_->lock);
    ++script_->outputTypeResets;
  }
  void ForceKeyframe() override { forceKeyframe_ = true; }

  bool SequenceHeader(Bytes& header) override {
    std::lock_guard<std::mutex> guard(script_->lock);
    if (!script_->sequenceHeader) return false;
    header.clear();
    AppendAnnexB(header, SpsFor(width_, height_));
    AppendAnnexB(header, PpsFor(width_, height_));
    return true;
  }

  void Close() override {
    std::lock_guard<std::mutex> guard(script_->lock);
    ++script_->closes;
    script_->Notify();
  }

 private:
  std::shared_ptr<Script> script_;
  int32_t width_;
  int32_t height_;
  int index_;
  bool hardware_;
  bool async_ = false;
  bool forceKeyframe_ = false;
  std::deque<EncoderEvent> events_;
  std::deque<std::pair<Bytes, int64_t>> outputs_;
};

class ScriptedPlatform : public EncoderPlatform {
 public:
  explicit ScriptedPlatform(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  void ThreadBegin() override {
    std::lock_guard<std::mutex> guard(script_->lock);
    script_->threadBegun = true;
  }
  void ThreadEnd() override {
    // The encoder may be destroyed as soon as this is seen: touch only the shared script.
    std::shared_ptr<Script> script = script_;
    std::lock_guard<std::mutex> guard(script->lock);
    script->threadEnded = true;
    script->Notify();
  }

  std::unique_ptr<OpenedEncoder> FindEncoder(int32_t width, int32_t height, bool allowHardware,
                                             const std::vector<WideString>& skipped) override {
    int index = 0;
    bool hardware = false;
    {
      std::unique_lock<std::mutex> guard(script_->lock);
      script_->searches.push_back({width, height, allowHardware, skipped});
      script_->Notify();
      script_->changed.wait(guard, [&] { return script_->searchGateOpen; });
      if (script_->sizesWithoutEncoder.count({width, height}) != 0) return nullptr;
      hardware = allowHardware && script_->hardwareCandidate;
      const WideString identity = hardware ? u"hw" : u"sw";
      if (std::find(skipped.begin(), skipped.end(), identity) != skipped.end()) return nullptr;
      index = script_->opens++;
    }
    return std::make_unique<ScriptedEncoder>(script_, width, height, index, hardware);
  }

 private:
  std::shared_ptr<Script> script_;
};

struct Delivered {
  bool keyframe;
  double timestamp;
  Bytes accessUnit;
  Bytes sps;
  Bytes pps;
  // The encoder's coded size as the handler saw it: it belongs to the encoder thread, on
  // which the handler runs, so this is the one place a test may read it while that runs.
  int32_t codedWidth;
  int32_t codedHeight;
};

class VideoEncoderTest : public ::testing::Test {
 protected:
  VideoEncoderTest() : script(std::make_shared<Script>()), encoder(std::make_unique<ScriptedPlatform>(script)) {
    encoder.frameHandler = [this](bool keyframe, double timestamp, const Bytes& accessUnit, const Bytes& sps,
                                  const Bytes& pps) {
      std::lock_guard<std::mutex> guard(script->lock);
      delivered.push_back({keyframe, timestamp, accessUnit, sps, pps, encoder.codedWidth, encoder.codedHeight});
      countAtCall.push_back(encoder.encodedCount.load());
      script->Notify();
    };
  }
  ~VideoEncoderTest() override {
    // Stop first: the handler uses this fixture's members.
    encoder.Stop();
    script->WaitUntil([&] { return script->threadEnded || !script->threadBegun; });
  }

  // A frame whose first byte tells it apart.
  void Submit(uint8_t mark, int32_t width, int32_t height, double timestamp) {
    Bytes frame(static_cast<size_t>(width) * height * 3 / 2, 0x10);
    frame[0] = mark;
    encoder.SubmitFrame(frame.data(), width, height, timestamp);
  }
  bool WaitForDelivered(size_t count) {
    return script->WaitUntil([&] { return delivered.size() >= count; });
  }
  bool WaitForSearches(size_t count) {
    return script->WaitUntil([&] { return script->searches.size() >= count; });
  }
  // Lets the thread run a few passes so that anything it would still do has happened.
  void Settle() { std::this_thread::sleep_for(milliseconds(150)); }
  std::vector<Delivered> DeliveredCopy() {
    std::lock_guard<std::mutex> guard(script->lock);
    return delivered;
  }
  std::vector<Script::Input> InputsCopy() {
    std::lock_guard<std::mutex> guard(script->lock);
    return script->inputs;
  }

  std::shared_ptr<Script> script;
  std::vector<Delivered> delivered;
  std::vector<int32_t> countAtCall;
  VideoEncoder encoder;
};

Bytes Prefixed(const Bytes& unit) {
  Bytes out = {0, 0, 0, static_cast<uint8_t>(unit.size())};
  out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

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
  EXPECT_EQ(log.Lines("encoder: output could not be read 0x80004005, dropped; asking for a keyframe"), 1);
  EXPECT_EQ(log.Lines("encoder: input could not be built 0x80004005, frame dropped"), 1);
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
  EXPECT_EQ(log.Lines("encoder: ProcessInput failed 0x80004005, reopening"), 3);
  EXPECT_EQ(log.Lines("encoder: Scripted HW failed 3 times while running, skipped from now on"), 1);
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
    ::testing::Values(RunFailureCase{"ErrorEvent", 0, -1, "encoder: error event 0x887a0005, reopening"},
                      RunFailureCase{"FailedOutput", -1, 0, "encoder: ProcessOutput failed 0x80004005, reopening"}),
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

}  // namespace
