// The PulseAudio device under the real capture thread, against a server of the test's own:
// what its sinks play arrives as 48 kHz blocks dated on the process clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_capture.h"
#include "audio/sound_device_pulse.h"
#include "base/clock.h"
#include "tests/audio/pulse_test_server.h"
#include "tests/log_capture.h"

namespace {

using namespace std::chrono_literals;

constexpr double kSeamLimit = 0.008;

struct Block {
  double time;
  double receivedAt;
  int period;  // the device period that delivered it, from 1
  std::vector<float> samples;
};

constexpr int kAnyPeriod = 0;

// The running test's name as a file name (a parameterised test's name holds a slash).
std::string TestLogName() {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& ch : name) {
    if (ch == '/') ch = '-';
  }
  return name;
}

// The system's device, counting its periods so that each block can be told which one it
// came from.
class PeriodCountingDevice : public SoundDevice {
 public:
  PeriodCountingDevice(std::unique_ptr<SoundDevice> device, std::atomic<int>& periods)
      : device_(std::move(device)), periods_(periods) {}
  void ThreadBegin() override { device_->ThreadBegin(); }
  void ThreadEnd() override { device_->ThreadEnd(); }
  PeriodResult BeginPeriod(WideString& deviceId) override {
    ++periods_;
    return device_->BeginPeriod(deviceId);
  }
  void EndPeriod() override { device_->EndPeriod(); }
  void TopUpKeepAlive() override { device_->TopUpKeepAlive(); }
  PacketResult NextPacket(CapturedPacket& packet) override { return device_->NextPacket(packet); }
  void ReleasePacket(uint32_t frames) override { device_->ReleasePacket(frames); }
  void ReadDefaultDeviceId(WideString& id) override { device_->ReadDefaultDeviceId(id); }
  bool DefaultChangeAnnounced() override { return device_->DefaultChangeAnnounced(); }
  const char* SystemConversionText() const override { return device_->SystemConversionText(); }
  const char* NoServerText() const override { return device_->NoServerText(); }
  std::string CodeText(uint32_t code) const override { return device_->CodeText(code); }

 private:
  std::unique_ptr<SoundDevice> device_;
  std::atomic<int>& periods_;
};

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

struct ToneMeasure {
  double peak = 0.0;
  double frequency = 0.0;
  bool sidesEqual = true;
  size_t frames = 0;
};

class PulseCaptureTest : public ::testing::Test {
 protected:
  explicit PulseCaptureTest(PulseDeviceOptions options = {})
      : log_(TestLogName()),
        server_({"sink_name=qv_sink rate=48000 channels=2", "sink_name=qv_other rate=48000 channels=2",
                 "sink_name=qv_slow rate=44100 channels=1 format=s16le", "sink_name=qv_cd rate=44100 channels=2"}),
        capture_([this, options] {
          return std::make_unique<PeriodCountingDevice>(CreatePulseSoundDevice(options), periods_);
        }) {
    capture_.blockHandler = [this](double time, uint32_t frames, const float* samples) {
      std::lock_guard<std::mutex> guard(lock_);
      blocks_.push_back(
          Block{time, MonotonicSeconds(), periods_.load(), std::vector<float>(samples, samples + 2 * frames)});
    };
  }
  ~PulseCaptureTest() override { capture_.Stop(); }

  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  size_t FramesWhere(const std::function<bool(float)>& test, int period = kAnyPeriod) {
    std::lock_guard<std::mutex> guard(lock_);
    size_t n = 0;
    for (const Block& b : blocks_) {
      if (period != kAnyPeriod && b.period != period) continue;
      for (size_t i = 0; i < b.samples.size(); i += 2) n += test(b.samples[i]) ? 1 : 0;
    }
    return n;
  }
  size_t LoudFrames(int period = kAnyPeriod) {
    return FramesWhere([](float v) { return std::fabs(v) > 0.05f; }, period);
  }
  void Forget() {
    std::lock_guard<std::mutex> guard(lock_);
    blocks_.clear();
  }

  // Over the frames from the first loud one on, skipping the tone's onset.
  ToneMeasure MeasureTone(int period = kAnyPeriod) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<float> left;
    ToneMeasure m;
    for (const Block& b : blocks_) {
      if (period != kAnyPeriod && b.period != period) continue;
      for (size_t i = 0; i < b.samples.size(); i += 2) {
        if (left.empty() && std::fabs(b.samples[i]) <= 0.05f) continue;
        left.push_back(b.samples[i]);
        if (b.samples[i] != b.samples[i + 1]) m.sidesEqual = false;
      }
    }
    // Only whole runs of tone: from 20 ms after the onset to the last loud frame.
    while (!left.empty() && std::fabs(left.back()) <= 0.05f) left.pop_back();
    if (left.size() < 4800) return m;
    left.erase(left.begin(), left.begin() + 960);
    for (size_t i = 1; i < left.size(); ++i) m.peak = std::max(m.peak, static_cast<double>(std::fabs(left[i])));
    m.frames = left.size();
    // The pitch is read block by block: a block is unbroken sound, so a fragment that a
    // starved process lost to the server's overrun leaves each block's reading alone, where
    // counting across the run would take the loss for a higher pitch. The median of the
    // blocks that hold a whole period of tone is the pitch.
    std::vector<double> readings;
    for (const Block& b : blocks_) {
      if (period != kAnyPeriod && b.period != period) continue;
      double first = -1.0, last = -1.0;
      int rises = 0;
      for (size_t i = 2; i < b.samples.size(); i += 2) {
        const float before = b.samples[i - 2], now = b.samples[i];
        if (!(before < 0.0f && now >= 0.0f)) continue;
        const double at = (i - 2) / 2 + before / (before - now);  // interpolated crossing, in frames
        if (first < 0.0) first = at;
        last = at;
        ++rises;
      }
      if (rises >= 2) readings.push_back((rises - 1) * 48000.0 / (last - first));
    }
    if (readings.size() >= 5) {
      std::nth_element(readings.begin(), readings.begin() + readings.size() / 2, readings.end());
      m.frequency = readings[readings.size() / 2];
    }
    return m;
  }

  // The largest gap or overlap between one block's end and the next block's start, seconds.
  // When a playing stream comes or goes the sink changes its latency and the monitor's
  // delivery shifts by a few ms; a lost or doubled fragment (10 ms) stays beyond kSeamLimit.
  // Within one period, when period is given.
  double WorstSeam(int period = kAnyPeriod) {
    std::lock_guard<std::mutex> guard(lock_);
    double worst = 0.0;
    for (size_t k = 1; k < blocks_.size(); ++k) {
      const Block& prev = blocks_[k - 1];
      if (period != kAnyPeriod && (prev.period != period || blocks_[k].period != period)) continue;
      worst = std::max(worst, std::fabs(blocks_[k].time - End(prev)));
    }
    return worst;
  }

  // Frames per second of the blocks' own clock over one period (the last block's frames lie
  // beyond the span).
  double FramesPerSecond(int period) {
    std::lock_guard<std::mutex> guard(lock_);
    const Block* first = nullptr;
    const Block* last = nullptr;
    size_t frames = 0;
    for (const Block& b : blocks_) {
      if (b.period != period) continue;
      if (last != nullptr) frames += last->samples.size() / 2;
      if (first == nullptr) first = &b;
      last = &b;
    }
    if (first == nullptr || last == first) return 0.0;
    return frames / (last->time - first->time);
  }

  // From the end of the last block of one period to the start of the first block of the next.
  double SeamBetween(int period, int next) {
    std::lock_guard<std::mutex> guard(lock_);
    const Block* before = nullptr;
    for (const Block& b : blocks_) {
      if (b.period == period) before = &b;
      if (b.period == next) return before != nullptr ? b.time - End(*before) : 0.0;
    }
    return 0.0;
  }

  // The longest span of the blocks' clock without tone, between the first and the last loud
  // frame: the sound lost, dated by the blocks themselves.
  double LongestToneGap() {
    std::lock_guard<std::mutex> guard(lock_);
    double longest = 0.0;
    bool haveLoud = false;
    double lastLoud = 0.0;
    for (const Block& b : blocks_) {
      for (size_t i = 0; i < b.samples.size(); i += 2) {
        if (std::fabs(b.samples[i]) <= 0.05f) continue;
        const double t = b.time + (i / 2) / 48000.0;
        if (haveLoud) longest = std::max(longest, t - lastLoud - 1.0 / 48000.0);
        haveLoud = true;
        lastLoud = t;
      }
    }
    return longest;
  }

  static double End(const Block& b) { return b.time + (b.samples.size() / 2) / 48000.0; }

  LogCapture log_;
  PulseTestServer server_;
  std::atomic<int> periods_{0};
  std::mutex lock_;
  std::vector<Block> blocks_;
  SoundCapture capture_;
};

TEST_F(PulseCaptureTest, SilenceThenATonePlayedIntoTheDefaultSink) {
  capture_.Start();
  // Nothing plays yet: blocks of silence keep coming.
  ASSERT_TRUE(Eventually([&] { return FramesWhere([](float v) { return v == 0.0f; }) > 9600; }));
  EXPECT_EQ(LoudFrames(), 0u);
  EXPECT_EQ(capture_.SoundStatus(), "");
  EXPECT_EQ(log_.Lines("audio: loopback 48 kHz stereo float, converted by PulseAudio (48000 Hz, 2 ch)"), 1);

  ASSERT_TRUE(server_.PlayTone("qv_sink", 1000.0, 0.5, 1.0));
  ASSERT_TRUE(Eventually([&] { return LoudFrames() > 40000; }));
  std::this_thread::sleep_for(300ms);  // past the tone's end
  capture_.Stop();

  const ToneMeasure tone = MeasureTone();
  EXPECT_NEAR(tone.peak, 0.5, 0.01);
  EXPECT_NEAR(tone.frequency, 1000.0, 5.0);
  EXPECT_TRUE(tone.sidesEqual);
  // One stream of time: each block starts where the one before it ended.
  EXPECT_LT(WorstSeam(), kSeamLimit);
  // Dated on the process clock, before they reached us and not long before.
  std::lock_guard<std::mutex> guard(lock_);
  for (const Block& b : blocks_) {
    ASSERT_LE(b.time, b.receivedAt);
    ASSERT_GT(b.time, b.receivedAt - 0.1);
  }
}

TEST_F(PulseCaptureTest, FollowsTheDefaultSinkToAnother) {
  capture_.Start();
  ASSERT_TRUE(Eventually([&] { return FramesWhere([](float) { return true; }) > 4800; }));
  ASSERT_TRUE(server_.Pactl({"set-default-sink", "qv_other"}));
  ASSERT_TRUE(Eventually([&] { return log_.Lines("audio: default output changed, following it") == 1; }, 3000ms));
  ASSERT_TRUE(server_.PlayTone("qv_other", 500.0, 0.25, 1.0));
  ASSERT_TRUE(Eventually([&] { return LoudFrames() > 30000; }));
  capture_.Stop();
  const ToneMeasure tone = MeasureTone();
  EXPECT_NEAR(tone.peak, 0.25, 0.01);
  EXPECT_NEAR(tone.frequency, 500.0, 5.0);
}

// A server that goes away is a lost stream, then a server that cannot be reached until it is
// back: said once in the log, not at every retry, and in words.
TEST_F(PulseCaptureTest, ServerGoneAndBack) {
  capture_.Start();
  ASSERT_TRUE(Eventually([&] { return FramesWhere([](float) { return true; }) > 4800; }));
  server_.Stop();
  ASSERT_TRUE(Eventually(
      [&] { return capture_.SoundStatus() == "No sound server (PulseAudio or PipeWire) could be reached"; }));
  EXPECT_NE(
      log_.Text().find("audio: the output stopped delivering sound: Connection terminated (PulseAudio error 11)"),
      std::string::npos)
      << log_.Text();
  std::this_thread::sleep_for(2500ms);  // two retries
  EXPECT_EQ(log_.Lines("audio: No sound server (PulseAudio or PipeWire) could be reached: Connection refused "
                       "(PulseAudio error 6); trying again every second"),
            1)
      << log_.Text();
  ASSERT_TRUE(server_.Start());
  Forget();
  ASSERT_TRUE(
      Eventually([&] { return capture_.SoundStatus().empty() && FramesWhere([](float) { return true; }) > 4800; }));
}

class PulseDeviceFormatTest : public PulseCaptureTest {
 protected:
  PulseDeviceFormatTest() : PulseCaptureTest(PulseDeviceOptions{true}) {}
};

// The sink's own format (44.1 kHz, mono, 16 bits), converted and resampled here.
TEST_F(PulseDeviceFormatTest, A44kMonoSinkArrivesAs48kStereo) {
  ASSERT_TRUE(server_.Pactl({"set-default-sink", "qv_slow"}));
  capture_.Start();
  ASSERT_TRUE(
      Eventually([&] { return log_.Lines("audio: loopback device format, converted here (44100 Hz, 1 ch)") == 1; }));
  ASSERT_TRUE(server_.PlayTone("qv_slow", 1000.0, 0.5, 1.0));
  ASSERT_TRUE(Eventually([&] { return LoudFrames() > 40000; }));
  std::this_thread::sleep_for(300ms);
  capture_.Stop();
  const ToneMeasure tone = MeasureTone();
  EXPECT_NEAR(tone.peak, 0.5, 0.02);
  EXPECT_NEAR(tone.frequency, 1000.0, 5.0);
  EXPECT_TRUE(tone.sidesEqual);
  EXPECT_LT(WorstSeam(), kSeamLimit);
  // 48000 frames to the second of the blocks' own clock.
  std::lock_guard<std::mutex> guard(lock_);
  ASSERT_GT(blocks_.size(), 10u);
  size_t frames = 0;
  for (size_t k = 0; k + 1 < blocks_.size(); ++k) frames += blocks_[k].samples.size() / 2;
  const double span = blocks_.back().time - blocks_.front().time;
  EXPECT_NEAR(frames / span, 48000.0, 480.0);
}

// A new default output, while a stream plays that the server moves with it: capture follows
// at once, in both directions between rates and to a mono 16-bit sink, and what is lost at
// the switch is measured on the blocks' own dates, whatever the load.
struct SwitchCase {
  const char* name;
  const char* from;
  const char* to;
  bool deviceFormatOnly;  // the capture thread converts, not the server
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

class PulseSwitchTest : public PulseCaptureTest, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  PulseSwitchTest() : PulseCaptureTest(PulseDeviceOptions{GetParam().deviceFormatOnly}) {}
};

// The stream's own latency (20 ms) and the server's move of it take some of this; waiting
// for the next check of the default would take up to a second more.
constexpr double kSwitchGapLimit = 0.1;
constexpr double kToneFrequency = 1000.0;
constexpr double kToneLevel = 0.5;

TEST_P(PulseSwitchTest, FollowsANewDefaultOutputAtOnce) {
  const SwitchCase& c = GetParam();
  ASSERT_TRUE(server_.Pactl({"set-default-sink", c.from}));
  // Longer than the test runs even on a loaded machine; ended by the fixture.
  ASSERT_TRUE(server_.PlayTone("", kToneFrequency, kToneLevel, 20.0));
  capture_.Start();
  // Half-way between two of the once-a-second checks of the default, were there only those.
  ASSERT_TRUE(Eventually([&] { return LoudFrames(1) > 72000; }, 10000ms));
  ASSERT_TRUE(server_.Pactl({"set-default-sink", c.to}));
  ASSERT_TRUE(Eventually([&] { return LoudFrames(2) > 72000; }, 10000ms));
  capture_.Stop();
  server_.StopTone();

  EXPECT_EQ(log_.Lines("audio: default output changed, following it"), 1);
  EXPECT_EQ(periods_.load(), 2);
  EXPECT_LT(LongestToneGap(), kSwitchGapLimit);
  const double seam = SeamBetween(1, 2);
  // The new output's sound does not go back over the old one's. Each stream is dated on its
  // own, within kSeamLimit of the truth (a loaded machine takes most of it), so two of them may
  // differ by twice that.
  EXPECT_GT(seam, -2 * kSeamLimit);
  EXPECT_LT(seam, kSwitchGapLimit);
  for (int period = 1; period <= 2; ++period) {
    SCOPED_TRACE(period == 1 ? c.from : c.to);
    const ToneMeasure tone = MeasureTone(period);
    EXPECT_NEAR(tone.peak, kToneLevel, 0.02);
    EXPECT_NEAR(tone.frequency, kToneFrequency, 5.0);
    EXPECT_TRUE(tone.sidesEqual);
    EXPECT_LT(WorstSeam(period), kSeamLimit);
    EXPECT_NEAR(FramesPerSecond(period), 48000.0, 480.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sinks, PulseSwitchTest,
                         ::testing::Values(SwitchCase{"from48kTo44k", "qv_sink", "qv_cd", false},
                                           SwitchCase{"from44kTo48k", "qv_cd", "qv_sink", false},
                                           SwitchCase{"from48kToMono16bit", "qv_sink", "qv_slow", false},
                                           SwitchCase{"fromMono16bitTo48kConvertedHere", "qv_slow", "qv_sink", true},
                                           SwitchCase{"from48kTo44kConvertedHere", "qv_sink", "qv_cd", true}),
                         [](const ::testing::TestParamInfo<SwitchCase>& param) { return param.param.name; });

}  // namespace
