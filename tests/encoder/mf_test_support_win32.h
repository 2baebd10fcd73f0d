// What the Media Foundation test files share: the scripted transform registered for each
// test, the system's view of it, and the encoder thread on the real adapter.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mftransform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "encoder/mf_encoder_win32.h"
#include "encoder/video_encoder.h"
#include "tests/encoder/scripted_transform_win32.h"

namespace mf_test {

using Bytes = std::vector<uint8_t>;

inline const wchar_t kTransformName[] = L"Scripted H.264 Encoder";

inline UINT64 Pack(UINT32 high, UINT32 low) { return (static_cast<UINT64>(high) << 32) | low; }

inline UINT32 Uint32Of(IMFAttributes* attributes, const GUID& key) {
  UINT32 value = 0xdeadbeef;
  attributes->GetUINT32(key, &value);
  return value;
}
inline UINT64 Uint64Of(IMFAttributes* attributes, const GUID& key) {
  UINT64 value = 0;
  attributes->GetUINT64(key, &value);
  return value;
}

// The friendly name the system gives the activation object of the transform found at index
// of the software search: Windows passes on the registered name, Wine 8 gives local
// transforms none.
inline WideString ActivationName(UINT32 index = 0) {
  MFT_REGISTER_TYPE_INFO input = {MFMediaType_Video, MFVideoFormat_NV12};
  MFT_REGISTER_TYPE_INFO output = {MFMediaType_Video, MFVideoFormat_H264};
  IMFActivate** activations = nullptr;
  UINT32 count = 0;
  WideString name;
  if (FAILED(MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_LOCALMFT | MFT_ENUM_FLAG_SYNCMFT, &input, &output,
                       &activations, &count))) {
    return name;
  }
  for (UINT32 i = 0; i < count; ++i) {
    LPWSTR text = nullptr;
    UINT32 length = 0;
    if (i == index && SUCCEEDED(activations[i]->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &text, &length))) {
      name.assign(reinterpret_cast<const char16_t*>(text), length);
      CoTaskMemFree(text);
    }
    activations[i]->Release();
  }
  CoTaskMemFree(activations);
  return name;
}

inline Bytes Prefixed(const Bytes& unit) {
  Bytes out(4 + unit.size(), 0);
  out[3] = static_cast<uint8_t>(unit.size());
  std::copy(unit.begin(), unit.end(), out.begin() + 4);
  return out;
}

inline std::string Hresult(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
  return text;
}

// Waits, bounded, for a condition no notification announces.
template <typename Predicate>
bool WaitUntil(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class MediaFoundationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurrentScript().Reset();
    ASSERT_TRUE(RegisterScriptedTransform(kTransformName));
  }
  void TearDown() override {
    UnregisterScriptedTransforms();
    CurrentScript().Reset();
  }
  // A copy of something the script recorded, taken under its lock.
  template <typename Reader>
  auto Recorded(Reader reader) {
    std::lock_guard<std::mutex> guard(script.lock);
    return reader(script);
  }
  TransformScript& script = CurrentScript();
};

// The access units an encoder thread hands out, kept for the test body.
class CollectsFrames {
 protected:
  struct Delivered {
    bool keyframe;
    double timestamp;
    Bytes accessUnit;
    Bytes sps;
    Bytes pps;
  };

  EncodedFrameHandler Collector() {
    return [this](bool keyframe, double timestamp, const Bytes& accessUnit, const Bytes& sps, const Bytes& pps) {
      std::lock_guard<std::mutex> guard(lock);
      delivered.push_back({keyframe, timestamp, accessUnit, sps, pps});
      changed.notify_all();
    };
  }
  bool WaitForDelivered(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return delivered.size() >= count; });
  }
  std::vector<Delivered> DeliveredCopy() {
    std::lock_guard<std::mutex> guard(lock);
    return delivered;
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<Delivered> delivered;
};

// The encoder thread on the Media Foundation adapter, fed small frames.
class TransformEncoderTest : public MediaFoundationTest, public CollectsFrames {
 protected:
  static constexpr int32_t kWidth = 64;
  static constexpr int32_t kHeight = 32;

  explicit TransformEncoderTest(const MediaFoundationFactories& factories = MediaFoundationFactories{})
      : encoder(CreateMediaFoundationPlatform(factories)) {}
  void SetUp() override {
    MediaFoundationTest::SetUp();
    encoder.frameHandler = Collector();
  }
  void TearDown() override {
    encoder.Stop();
    MediaFoundationTest::TearDown();
  }
  void Submit(uint8_t mark, double timestamp) {
    Bytes frame(static_cast<size_t>(kWidth) * kHeight * 3 / 2, 0x10);
    frame[0] = mark;
    encoder.SubmitFrame(frame.data(), kWidth, kHeight, timestamp);
  }
  int OutputsGiven() {
    return Recorded([](TransformScript& s) { return s.outputsGiven; });
  }

  VideoEncoder encoder;
};

}  // namespace mf_test
