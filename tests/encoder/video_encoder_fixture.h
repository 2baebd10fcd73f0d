// The fixture of the encoder thread's tests: a VideoEncoder over the scripted encoders, and
// what its frame handler was given.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "encoder/video_encoder.h"
#include "tests/encoder/scripted_encoder.h"

namespace encoder_test {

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
  void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }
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

inline Bytes Prefixed(const Bytes& unit) {
  Bytes out = {0, 0, 0, static_cast<uint8_t>(unit.size())};
  out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

}  // namespace encoder_test
