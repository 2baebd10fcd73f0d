// The capture thread over a scripted device: its periods, status texts, log lines, restarts
// and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_capture.h"
#include "base/clock.h"
#include "tests/audio/scripted_sound_device.h"
#include "tests/log_capture.h"

namespace {

using namespace std::chrono_literals;

struct Received {
  std::mutex lock;
  std::vector<double> times;
  std::vector<uint32_t> frames;
  std::vector<float> firstSamples;

  size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return times.size();
  }
};

class SoundCaptureTest : public ::testing::Test {
 protected:
  SoundCaptureTest()
      : log_(::testing::UnitTest::GetInstance()->current_test_info()->name()),
        script_(std::make_shared<SoundScript>()),
        capture_([script = script_] { return std::make_unique<ScriptedSoundDevice>(script); }) {
    capture_.blockHandler = [this](double time, uint32_t frames, const float* samples) {
      std::lock_guard<std::mutex> guard(received_.lock);
      received_.times.push_back(time);
      received_.frames.push_back(frames);
      received_.firstSamples.push_back(samples[0]);
    };
  }
  ~SoundCaptureTest() override { capture_.Stop(); }

  // Waits up to limit for condition, checking often.
  static bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (condition()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return condition();
  }
  int Begun() {
    std::lock_guard<std::mutex> guard(script_->lock);
    return script_->begun;
  }
  void AddPeriod(ScriptedPeriod period) {
    std::lock_guard<std::mutex> guard(script_->lock);
    script_->periods.push_back(std::move(period));
  }
  void StartOnSpeakersWithHeadphonesNext();

  LogCapture log_;
  std::shared_ptr<SoundScript> script_;
  Received received_;
  SoundCapture capture_;
};

ScriptedPeriod PlayingPeriod(int packets, float value, uint32_t failCode = 0) {
  ScriptedPeriod p;
  p.result = CapturingAt48k();
  for (int i = 0; i < packets; ++i) p.packets.push_back(FloatStereoPacket(std::vector<float>(960, value)));
  p.failAfterPackets = failCode;
  return p;
}

TEST_F(SoundCaptureTest, NoDeviceShowsStatusAndRetriesUntilOneComes) {
  capture_.Start();
  ASSERT_TRUE(Eventually([&] { return capture_.SoundStatus() == "No sound output device found on this PC"; }));
  EXPECT_EQ(received_.Count(), 0u);
  AddPeriod(PlayingPeriod(3, 0.25f));
  ASSERT_TRUE(Eventually([&] { return received_.Count() == 3; }));
  EXPECT_EQ(capture_.SoundStatus(), "");
  EXPECT_EQ(log_.Lines("audio: loopback 48 kHz stereo float, converted by Windows (48000 Hz, 2 ch)"), 1);
  capture_.Stop();
  std::lock_guard<std::mutex> guard(script_->lock);
  EXPECT_GE(script_->begun, 2);
  EXPECT_EQ(script_->begun, script_->ended);
  EXPECT_EQ(script_->threadBegins, 1);
  EXPECT_EQ(script_->threadEnds, 1);
  EXPECT_FALSE(script_->lentUnreleased);
  EXPECT_EQ(script_->released, 3);
}

TEST_F(SoundCaptureTest, AStoppedCaptureShowsNoStatus) {
  capture_.Start();
  ASSERT_TRUE(Eventually([&] { return capture_.SoundStatus() == "No sound output device found on this PC"; }));
  EXPECT_TRUE(capture_.Stop());
  EXPECT_EQ(capture_.SoundStatus(), "");
}

// A sound server that cannot be reached is said as such, apart from a server without an
// output, each once in the log however often it is tried, and in words with the code.
TEST_F(SoundCaptureTest, NoServerAndNoDeviceAreEachSaidOnce) {
  ScriptedPeriod noServer;
  noServer.result.kind = PeriodResult::NoServer;
  noServer.result.code = 6;
  ScriptedPeriod noDevice;
  noDevice.result.kind = PeriodResult::NoDevice;
  noDevice.result.code = 5;
  AddPeriod(noServer);
  AddPeriod(noServer);
  AddPeriod(noDevice);
  AddPeriod(PlayingPeriod(1, 0.25f));
  capture_.Start();
  ASSERT_TRUE(Eventually([&] { return capture_.SoundStatus() == "No sound server could be reached"; }));
  ASSERT_TRUE(
      Eventually([&] { return capture_.SoundStatus() == "No sound output device found on this PC"; }, 3000ms));
  ASSERT_TRUE(Eventually([&] { return received_.Count() == 1; }, 3000ms));
  EXPECT_EQ(capture_.SoundStatus(), "");
  EXPECT_EQ(
      log_.Lines("audio: No sound server could be reached: scripted failure 0x00000006; trying again every second"),
      1);
  EXPECT_EQ(log_.Lines("audio: No sound output device found on this PC: scripted failure 0x00000005; trying again "
                       "every second"),
            1);
}

TEST_F(SoundCaptureTest, SetUpFailureLogsItsCodeAndTheNextSetUpClearsTheStatus) {
  ScriptedPeriod failing;
  failing.result.kind = PeriodResult::Failed;
  failing.result.code = 0x88890003;
  AddPeriod(failing);
  ScriptedPeriod working = PlayingPeriod(1, 0.5f);
  working.result.keepAliveFailed = true;
  working.result.format = CaptureFormat{false, 44100, 1, 2, SampleKind::Int16};
  working.packets.front().frames = 441;
  working.packets.front().bytes.assign(882, 0);
  AddPeriod(working);
  capture_.Start();
  ASSERT_TRUE(Eventually([&] { return capture_.SoundStatus() == "Could not hear this PC's sound output"; }));
  EXPECT_EQ(log_.Lines("audio: could not capture what the output plays: scripted failure 0x88890003; trying again"),
            1);
  ASSERT_TRUE(Eventually([&] { return received_.Count() == 1; }));
  EXPECT_EQ(capture_.SoundStatus(), "");
  EXPECT_EQ(log_.Lines("audio: keep-alive stream could not start (sound still works while something plays)"), 1);
  EXPECT_EQ(log_.Lines("audio: loopback device format, converted here (44100 Hz, 1 ch)"), 1);
  std::lock_guard<std::mutex> guard(received_.lock);
  EXPECT_NEAR(received_.frames[0], 480u, 1u);  // 441 frames at 44.1 kHz
}

// A failing packet call ends the period; the next one starts afresh: its first packet without
// a position is dated by the clock (less its own 10 ms), not continued from the old period.
TEST_F(SoundCaptureTest, InvalidationMidStreamRestartsWithFreshState) {
  ScriptedPeriod first = PlayingPeriod(2, 0.5f, 0x88890004);
  first.packets[0].hasPosition = true;
  first.packets[0].position = 5.0;
  AddPeriod(first);
  AddPeriod(PlayingPeriod(1, -0.5f));
  const double before = MonotonicSeconds();
  capture_.Start();
  ASSERT_TRUE(Eventually([&] { return received_.Count() == 3; }));
  const double after = MonotonicSeconds();
  EXPECT_EQ(log_.Lines("audio: the output stopped delivering sound: scripted failure 0x88890004; starting again"), 1);
  EXPECT_EQ(Begun(), 2);
  std::lock_guard<std::mutex> guard(received_.lock);
  EXPECT_DOUBLE_EQ(received_.times[0], 5.0);
  EXPECT_DOUBLE_EQ(received_.times[1], 5.01);  // 480 frames after the first
  EXPECT_GE(received_.times[2], before - 0.01);
  EXPECT_LE(received_.times[2], after - 0.01);
  EXPECT_EQ(received_.firstSamples[2], -0.5f);
}

// A period on "speakers" with one block, then one on "headphones" once capture follows there.
void SoundCaptureTest::StartOnSpeakersWithHeadphonesNext() {
  AddPeriod(PlayingPeriod(1, 0.1f));
  ScriptedPeriod headphones = PlayingPeriod(1, 0.2f);
  headphones.deviceId = u"headphones";
  AddPeriod(headphones);
  capture_.Start();
}

TEST_F(SoundCaptureTest, FollowsAChangedDefaultOutputAndKeepsTheSameOneOtherwise) {
  StartOnSpeakersWithHeadphonesNext();
  ASSERT_TRUE(Eventually([&] { return received_.Count() == 1; }));
  // More than one check passes while the default stays: no restart.
  std::this_thread::sleep_for(2300ms);
  EXPECT_EQ(Begun(), 1);
  EXPECT_EQ(log_.Lines("audio: default output changed, following it"), 0);
  {
    std::lock_guard<std::mutex> guard(script_->lock);
    script_->defaultId = u"headphones";
  }
  ASSERT_TRUE(Eventually([&] { return received_.Count() == 2; }));
  EXPECT_EQ(log_.Lines("audio: default output changed, following it"), 1);
  EXPECT_EQ(Begun(), 2);
  // While nothing plays the keep-alive stream is kept full on every pass.
  std::lock_guard<std::mutex> guard(script_->lock);
  EXPECT_GT(script_->topUps, 100);
}

// An announced change is looked at on the next pass of the poll, not at the next check each
// second; an announcement that changed nothing leaves the period as it is.
TEST_F(SoundCaptureTest, AnnouncedDefaultChangeIsFollowedOnTheNextPass) {
  StartOnSpeakersWithHeadphonesNext();
  ASSERT_TRUE(Eventually([&] { return received_.Count() == 1; }));
  {
    std::lock_guard<std::mutex> guard(script_->lock);
    script_->defaultChangeAnnounced = true;  // the same default as before
  }
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> guard(script_->lock);
    return script_->announcementsTaken == 1;
  }));
  int topUpsAtChange = 0;
  {
    std::lock_guard<std::mutex> guard(script_->lock);
    EXPECT_EQ(script_->begun, 1);
    script_->defaultId = u"headphones";
    script_->defaultChangeAnnounced = true;
    topUpsAtChange = script_->topUps;
  }
  ASSERT_TRUE(Eventually([&] { return received_.Count() == 2; }));
  EXPECT_EQ(log_.Lines("audio: default output changed, following it"), 1);
  std::lock_guard<std::mutex> guard(script_->lock);
  EXPECT_EQ(script_->begun, 2);
  // The pass under way when the change came, and at most the one after it.
  EXPECT_LE(script_->topUpsAtLastEnd - topUpsAtChange, 2);
}

// Stop ends the thread promptly whatever it waits on: the poll, or a set-up retry.
TEST_F(SoundCaptureTest, StopEndsTheThreadPromptlyInEveryWait) {
  ScriptedPeriod failing;
  failing.result.kind = PeriodResult::Failed;
  failing.result.code = 0x80004005;
  for (const bool duringRetry : {false, true}) {
    if (duringRetry)
      AddPeriod(failing);
    else
      AddPeriod(PlayingPeriod(1, 0.1f));
    const int begunBefore = Begun();
    capture_.Start();
    ASSERT_TRUE(Eventually([&] { return Begun() == begunBefore + 1; }));
    std::this_thread::sleep_for(50ms);
    const auto t0 = std::chrono::steady_clock::now();
    capture_.Stop();
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, 500ms) << (duringRetry ? "during the retry wait" : "during the poll");
    std::lock_guard<std::mutex> guard(script_->lock);
    EXPECT_EQ(script_->threadEnds, script_->threadBegins);
    EXPECT_EQ(script_->ended, script_->begun);
  }
}

// Long silence on a clock of the test's own: the capture thread reads it on every pass, so
// each step waits for two passes to have seen the new time.
TEST_F(SoundCaptureTest, LongSilenceIsNoticedAndEndsWithSound) {
  auto now = std::make_shared<std::atomic<double>>(100.0);
  SoundCapture capture([script = script_] { return std::make_unique<ScriptedSoundDevice>(script); },
                       [now] { return now->load(); });
  ScriptedPeriod period;
  period.result = CapturingAt48k();  // then nothing waiting: the keep-alive's silence
  AddPeriod(period);
  const auto passes = [&] {
    std::lock_guard<std::mutex> guard(script_->lock);
    return script_->topUps;
  };
  const auto passAt = [&](double t) {
    now->store(t);
    const int seen = passes();
    return Eventually([&] { return passes() >= seen + 2; });
  };
  const auto play = [&](float level) {
    std::lock_guard<std::mutex> guard(script_->lock);
    script_->livePackets.push_back(FloatStereoPacket(std::vector<float>(960, level)));
  };
  const std::string notice = "No sound for 30 s: ASIO or exclusive-mode sound is not captured.";
  const std::string noticed =
      "audio: nothing above -60 dBFS for 30 s; sound that bypasses the system's mixer (ASIO, exclusive mode) is not "
      "captured";

  capture.Start();
  ASSERT_TRUE(passAt(100.0));
  play(0.0005f);  // -66 dBFS: below the meters, still silence
  ASSERT_TRUE(passAt(120.0));
  ASSERT_TRUE(passAt(129.9));
  EXPECT_EQ(capture.SilenceNotice(), "");
  ASSERT_TRUE(passAt(130.1));
  EXPECT_EQ(capture.SilenceNotice(), notice);
  ASSERT_TRUE(passAt(131.0));
  EXPECT_EQ(log_.Lines(noticed), 1);  // said once, not on every pass

  play(0.002f);  // -54 dBFS
  ASSERT_TRUE(Eventually([&] { return capture.SilenceNotice().empty(); }));
  EXPECT_EQ(log_.Lines("audio: sound heard again"), 1);
  // The silence counts again from that sound.
  ASSERT_TRUE(passAt(161.0));
  EXPECT_EQ(capture.SilenceNotice(), "");
  ASSERT_TRUE(passAt(161.2));
  EXPECT_EQ(capture.SilenceNotice(), notice);

  capture.Stop();
  EXPECT_EQ(capture.SilenceNotice(), "");  // nothing to say once capture has stopped
}

}  // namespace
