// The WASAPI device over scripted core-audio objects: the calls it makes in their order, the
// format it captures in, and, under the capture thread, packets, failures and a changed
// default output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_capture.h"
#include "audio/sound_device_win32.h"
#include "base/clock.h"
#include "tests/audio/scripted_endpoint_win32.h"
#include "tests/log_capture.h"

namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return condition();
}

size_t CountOf(const Calls& calls, const std::string& call) {
  size_t n = 0;
  for (const std::string& c : calls) n += c == call ? 1 : 0;
  return n;
}

class WasapiDeviceTest : public ::testing::Test {
 protected:
  WasapiDeviceTest() : log_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    CurrentEndpointScript().Reset();
  }
  ~WasapiDeviceTest() override { EXPECT_EQ(CurrentEndpointScript().liveObjects.load(), 0) << "objects leaked"; }
  LogCapture log_;
};

const Calls kKeepAliveStart = {"Activate(all)",
                               "client1.GetMixFormat",
                               "client1.Initialize(shared,0x0,1000000,0,48000Hz,2ch,32bit)",
                               "client1.GetBufferSize",
                               "client1.GetService(render)",
                               "render.GetBuffer(4800)",
                               "render.ReleaseBuffer(4800,silent)",
                               "client1.Start"};

TEST_F(WasapiDeviceTest, SetUpMakesItsCallsInOrderAndEndsReleasingEverything) {
  std::unique_ptr<SoundDevice> device = CreateWasapiSoundDevice(&CreateScriptedEnumerator);
  device->ThreadBegin();
  WideString id;
  const PeriodResult begun = device->BeginPeriod(id);
  ASSERT_EQ(begun.kind, PeriodResult::Ok);
  EXPECT_FALSE(begun.keepAliveFailed);
  EXPECT_TRUE(begun.format.autoConvert);
  EXPECT_EQ(begun.format.rate, 48000u);
  EXPECT_EQ(begun.format.channels, 2u);
  EXPECT_EQ(id, u"{0.0.0.00000000}.{speakers}");
  Calls expected = {"CreateEnumerator", "GetDefaultAudioEndpoint(render,console)", "GetId"};
  expected.insert(expected.end(), kKeepAliveStart.begin(), kKeepAliveStart.end());
  expected.insert(expected.end(),
                  {"Activate(all)", "client2.Initialize(shared,0x88020000,2000000,0,48000Hz,2ch,32bit)",
                   "client2.GetService(capture)", "client2.Start"});
  EXPECT_EQ(CurrentEndpointScript().Calls(), expected);

  // The keep-alive buffer is topped up to full with silence.
  CurrentEndpointScript().Reset();
  device->TopUpKeepAlive();
  EXPECT_EQ(CurrentEndpointScript().Calls(), (Calls{"render.GetBuffer(800)", "render.ReleaseBuffer(800,silent)"}));

  CurrentEndpointScript().Reset();
  device->EndPeriod();
  EXPECT_EQ(CurrentEndpointScript().Calls(), (Calls{"client2.Stop", "client1.Stop"}));
  device->ThreadEnd();
  device.reset();
}

struct MixCase {
  const char* name;
  WAVEFORMATEXTENSIBLE mix;
  PeriodResult::Kind kind;
  uint32_t code;
  CaptureFormat format;
};

WAVEFORMATEXTENSIBLE PlainFloat(DWORD rate, WORD channels) {
  WAVEFORMATEXTENSIBLE f = MixFormat(rate, channels, 32, true);
  f.Format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  f.Format.cbSize = 0;
  return f;
}

class DeviceFormat : public ::testing::TestWithParam<MixCase> {
 protected:
  DeviceFormat() { CurrentEndpointScript().Reset(); }
};

// Refused the converted request, the device captures in the mix format on a fresh client.
TEST_P(DeviceFormat, FallsBackToTheMixFormat) {
  const MixCase& c = GetParam();
  {
    std::lock_guard<std::mutex> guard(CurrentEndpointScript().lock);
    CurrentEndpointScript().refuseConvertedLoopback = true;
    CurrentEndpointScript().mixFormat = c.mix;
  }
  {
    std::unique_ptr<SoundDevice> device = CreateWasapiSoundDevice(&CreateScriptedEnumerator);
    device->ThreadBegin();
    WideString id;
    const PeriodResult begun = device->BeginPeriod(id);
    EXPECT_EQ(begun.kind, c.kind);
    EXPECT_EQ(begun.code, c.code);
    if (c.kind == PeriodResult::Ok) {
      EXPECT_FALSE(begun.format.autoConvert);
      EXPECT_EQ(begun.format.rate, c.format.rate);
      EXPECT_EQ(begun.format.channels, c.format.channels);
      EXPECT_EQ(begun.format.bytesPerSample, c.format.bytesPerSample);
      EXPECT_EQ(begun.format.kind, c.format.kind);
    }
    const Calls calls = CurrentEndpointScript().Calls();
    const std::string fallback =
        "client3.Initialize(shared,0x20000,2000000,0," + std::to_string(c.mix.Format.nSamplesPerSec) + "Hz," +
        std::to_string(c.mix.Format.nChannels) + "ch," + std::to_string(c.mix.Format.wBitsPerSample) + "bit)";
    EXPECT_EQ(CountOf(calls, fallback), 1u);
    EXPECT_EQ(CountOf(calls, "client2.GetService(capture)"), 0u) << "the refused client is not used";
    device->EndPeriod();
    device->ThreadEnd();
  }
  EXPECT_EQ(CurrentEndpointScript().liveObjects.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, DeviceFormat,
    ::testing::Values(
        MixCase{
            "float44k", MixFormat(44100, 2, 32, true), PeriodResult::Ok, 0, {false, 44100, 2, 4, SampleKind::Float}},
        MixCase{"plainFloatTag", PlainFloat(96000, 2), PeriodResult::Ok, 0, {false, 96000, 2, 4, SampleKind::Float}},
        MixCase{"int16Mono",
                MixFormat(44100, 1, 16, false),
                PeriodResult::Ok,
                0,
                {false, 44100, 1, 2, SampleKind::Int16}},
        MixCase{
            "int24Six", MixFormat(96000, 6, 24, false), PeriodResult::Ok, 0, {false, 96000, 6, 3, SampleKind::Int24}},
        MixCase{
            "int32", MixFormat(48000, 2, 32, false), PeriodResult::Ok, 0, {false, 48000, 2, 4, SampleKind::Int32}},
        // Eight-bit samples would be read four bytes at a time, past the packet's end.
        MixCase{"int8Refused",
                MixFormat(48000, 2, 8, false),
                PeriodResult::Failed,
                static_cast<uint32_t>(AUDCLNT_E_UNSUPPORTED_FORMAT),
                {}}),
    [](const ::testing::TestParamInfo<MixCase>& c) { return std::string(c.param.name); });

// The capture thread over the device and its scripted endpoint.
class WasapiCaptureTest : public WasapiDeviceTest {
 protected:
  WasapiCaptureTest() : capture_([] { return CreateWasapiSoundDevice(&CreateScriptedEnumerator); }) {
    capture_.blockHandler = [this](double time, uint32_t frames, const float* samples) {
      std::lock_guard<std::mutex> guard(lock_);
      times_.push_back(time);
      blocks_.emplace_back(samples, samples + 2 * frames);
    };
  }
  ~WasapiCaptureTest() override { capture_.Stop(); }
  size_t Blocks() {
    std::lock_guard<std::mutex> guard(lock_);
    return blocks_.size();
  }
  static void AddPacket(std::vector<float> samples, DWORD flags, UINT64 qpc) {
    ScriptedLoopbackPacket p;
    p.frames = static_cast<UINT32>(samples.size() / 2);
    p.bytes.resize(samples.size() * 4);
    std::memcpy(p.bytes.data(), samples.data(), p.bytes.size());
    p.flags = flags;
    p.qpcPosition = qpc;
    std::lock_guard<std::mutex> guard(CurrentEndpointScript().lock);
    CurrentEndpointScript().packets.push_back(std::move(p));
  }

  std::mutex lock_;
  std::vector<double> times_;
  std::vector<std::vector<float>> blocks_;
  SoundCapture capture_;
};

TEST_F(WasapiCaptureTest, PacketsBecomeBlocksUntilTheDeviceIsInvalidated) {
  AddPacket(std::vector<float>(960, 0.25f), 0, 123456789012ull);                       // dated by the engine
  AddPacket(std::vector<float>(960, 0.5f), AUDCLNT_BUFFERFLAGS_SILENT, 0);             // silent, undated
  AddPacket(std::vector<float>(480, 0.75f), AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR, 99);  // a bad date
  {
    std::lock_guard<std::mutex> guard(CurrentEndpointScript().lock);
    CurrentEndpointScript().afterPackets = AUDCLNT_E_DEVICE_INVALIDATED;
  }
  capture_.Start();
  ASSERT_TRUE(Eventually([&] {
    return log_.Lines(
               "audio: the output stopped delivering sound: the output device was removed or disabled "
               "(AUDCLNT_E_DEVICE_INVALIDATED, 0x88890004); starting again") >= 1;
  }));
  // Starting over: a new endpoint, which invalidates at once again while the script stays.
  ASSERT_TRUE(Eventually(
      [&] { return CountOf(CurrentEndpointScript().Calls(), "GetDefaultAudioEndpoint(render,console)") >= 3; }));
  capture_.Stop();
  EXPECT_EQ(log_.Lines("audio: loopback 48 kHz stereo float, converted by Windows (48000 Hz, 2 ch)") >= 2, true);
  std::lock_guard<std::mutex> guard(lock_);
  ASSERT_EQ(blocks_.size(), 3u);
  EXPECT_DOUBLE_EQ(times_[0], 12345.6789012);
  EXPECT_DOUBLE_EQ(times_[1], 12345.6789012 + 0.01);
  EXPECT_DOUBLE_EQ(times_[2], 12345.6789012 + 0.02);
  EXPECT_EQ(blocks_[0], std::vector<float>(960, 0.25f));
  EXPECT_EQ(blocks_[1], std::vector<float>(960, 0.0f));
  EXPECT_EQ(blocks_[2], std::vector<float>(480, 0.75f));
  const Calls calls = CurrentEndpointScript().Calls();
  EXPECT_EQ(CountOf(calls, "capture.ReleaseBuffer(480)"), 2u);
  EXPECT_EQ(CountOf(calls, "capture.ReleaseBuffer(240)"), 1u);
}

// The engine may start a stream with a packet whose position it flags as wrong, then give
// positions from its own clock. The flagged packet is dated by its reading less its length,
// and a position that lies before that date still leaves the dates rising.
TEST_F(WasapiCaptureTest, UndatedFirstPacketThenPositionsKeepTheDatesRising) {
  const double start = MonotonicSeconds();
  AddPacket(std::vector<float>(960, 0.25f), AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR, 0);
  const auto early = static_cast<UINT64>((start - 0.05) * 1e7);
  AddPacket(std::vector<float>(960, 0.5f), 0, early);
  AddPacket(std::vector<float>(960, 0.75f), 0, early + 100000);
  capture_.Start();
  ASSERT_TRUE(Eventually([&] { return Blocks() == 3; }));
  const double read = MonotonicSeconds();
  capture_.Stop();
  std::lock_guard<std::mutex> guard(lock_);
  EXPECT_GE(times_[0], start - 0.01);
  EXPECT_LE(times_[0], read - 0.01);
  EXPECT_GT(times_[1], times_[0]);
  EXPECT_LT(times_[1], times_[0] + 0.001);
  EXPECT_GT(times_[2], times_[1]);
}

TEST_F(WasapiCaptureTest, FollowsAChangedDefaultOutput) {
  capture_.Start();
  ASSERT_TRUE(Eventually([&] {
    return capture_.SoundStatus().empty() && CountOf(CurrentEndpointScript().Calls(), "client2.Start") == 1;
  }));
  {
    std::lock_guard<std::mutex> guard(CurrentEndpointScript().lock);
    CurrentEndpointScript().deviceId = L"{0.0.0.00000000}.{headphones}";
  }
  ASSERT_TRUE(Eventually([&] { return log_.Lines("audio: default output changed, following it") == 1; }));
  ASSERT_TRUE(Eventually([&] { return CountOf(CurrentEndpointScript().Calls(), "client2.Start") == 2; }));
  capture_.Stop();
  // While nothing played, the keep-alive stream was kept full.
  const Calls calls = CurrentEndpointScript().Calls();
  EXPECT_GT(CountOf(calls, "render.ReleaseBuffer(800,silent)"), 10u);
}

TEST_F(WasapiCaptureTest, KeepAliveFailureStillCaptures) {
  {
    std::lock_guard<std::mutex> guard(CurrentEndpointScript().lock);
    CurrentEndpointScript().refuseKeepAlive = true;
    CurrentEndpointScript().refuseConvertedLoopback = true;
  }
  capture_.Start();
  ASSERT_TRUE(
      Eventually([&] { return log_.Lines("audio: loopback device format, converted here (48000 Hz, 2 ch)") == 1; }));
  capture_.Stop();
  EXPECT_EQ(log_.Lines("audio: keep-alive stream could not start (sound still works while something plays)"), 1);
  EXPECT_EQ(capture_.SoundStatus(), "");
  EXPECT_EQ(CountOf(CurrentEndpointScript().Calls(), "client1.GetService(render)"), 0u);
}

TEST_F(WasapiCaptureTest, CaptureServiceFailureStopsTheKeepAliveAndRetries) {
  {
    std::lock_guard<std::mutex> guard(CurrentEndpointScript().lock);
    CurrentEndpointScript().captureServiceResult = AUDCLNT_E_WRONG_ENDPOINT_TYPE;
  }
  capture_.Start();
  ASSERT_TRUE(Eventually([&] { return capture_.SoundStatus() == "Could not hear this PC's sound output"; }));
  EXPECT_EQ(log_.Lines("audio: could not capture what the output plays: this output cannot be captured by loopback "
                       "(AUDCLNT_E_WRONG_ENDPOINT_TYPE, 0x88890003); trying again"),
            1);
  ASSERT_TRUE(Eventually([&] { return CurrentEndpointScript().liveObjects.load() == 1; }));  // the enumerator alone
  const Calls calls = CurrentEndpointScript().Calls();
  EXPECT_EQ(CountOf(calls, "client1.Start"), 1u);
  EXPECT_EQ(CountOf(calls, "client1.Stop"), 1u);
  capture_.Stop();
}

TEST_F(WasapiCaptureTest, NoDefaultOutputIsNoDevice) {
  {
    std::lock_guard<std::mutex> guard(CurrentEndpointScript().lock);
    CurrentEndpointScript().haveDefault = false;
  }
  capture_.Start();
  ASSERT_TRUE(Eventually([&] { return capture_.SoundStatus() == "No sound output device found on this PC"; }));
  capture_.Stop();
  EXPECT_EQ(CountOf(CurrentEndpointScript().Calls(), "Activate(all)"), 0u);
}

}  // namespace
