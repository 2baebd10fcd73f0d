// A scripted stand-in for the system's encoders, for the encoder thread's tests: a Script
// says how the encoders behave (synchronous or asynchronous, where they fail) and records what
// they were asked, shared between the test and the encoder thread under its lock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "encoder/encoder_adapter.h"

namespace encoder_test {

using Bytes = std::vector<uint8_t>;

constexpr std::chrono::milliseconds kWaitLimit{5000};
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
  bool refuseRate = false;  // SetRate is refused, as by an encoder that cannot change it while it runs

  // Record.
  struct Search {
    int32_t width;
    int32_t height;
    bool allowHardware;
    std::vector<WideString> skipped;
    EncoderRate rate;
  };
  struct RateChange {
    int encoder;
    int inputsBefore;  // inputs the encoder had taken when the change was asked for
    EncoderRate rate;
  };
  struct Input {
    uint8_t firstByte;
    int64_t sampleTime;
    bool forcedKeyframe;
    int encoder;
  };
  std::vector<Search> searches;
  std::vector<Input> inputs;
  std::vector<RateChange> rateChanges;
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
      changed.wait_for(guard, std::chrono::milliseconds(5));
    }
    return true;
  }
  void Notify() { changed.notify_all(); }
};

inline Bytes SpsFor(int32_t width, int32_t height) {
  return {0x67, static_cast<uint8_t>(width), static_cast<uint8_t>(height)};
}
inline Bytes PpsFor(int32_t width, int32_t height) {
  return {0x68, static_cast<uint8_t>(width), static_cast<uint8_t>(height)};
}

inline void AppendAnnexB(Bytes& out, const Bytes& unit) {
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

  RateResult SetRate(const EncoderRate& rate) override {
    std::lock_guard<std::mutex> guard(script_->lock);
    script_->rateChanges.push_back({index_, static_cast<int>(script_->inputs.size()), rate});
    if (script_->refuseRate) return {false, kFailureCode};
    return {true, 0};
  }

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
                                             const std::vector<WideString>& skipped,
                                             const EncoderRate& rate) override {
    int index = 0;
    bool hardware = false;
    {
      std::unique_lock<std::mutex> guard(script_->lock);
      script_->searches.push_back({width, height, allowHardware, skipped, rate});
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

}  // namespace encoder_test
