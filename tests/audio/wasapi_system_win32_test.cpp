// The WASAPI device on the system it runs on. Under Wine (with a sound server the test's
// script starts) render works and loopback does not: the keep-alive stream starts, loopback
// set-up fails with the engine's own code, and the set-up is retried without leaking.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "audio/sound_capture.h"
#include "audio/sound_device.h"
#include "tests/log_capture.h"

namespace {

using namespace std::chrono_literals;

DWORD HandleCount() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}

TEST(WasapiSystem, LoopbackRefusedUnderWineIsRetriedWithTheKeepAliveRunning) {
  LogCapture log("wasapi_system");
  SoundCapture capture(CreateSoundDevice);
  capture.blockHandler = [](double, uint32_t, const float*) {};
  const std::string failed =
      "audio: could not capture what the output plays: this output cannot be captured by loopback "
      "(AUDCLNT_E_WRONG_ENDPOINT_TYPE, 0x88890003); trying again";
  capture.Start();
  auto waitFor = [&](int failures) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (log.Lines(failed) < failures && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    return log.Lines(failed) >= failures;
  };
  ASSERT_TRUE(waitFor(2)) << log.Text();
  const auto second = std::chrono::steady_clock::now();
  const DWORD handlesAtSecond = HandleCount();
  ASSERT_TRUE(waitFor(4)) << log.Text();
  const auto fourth = std::chrono::steady_clock::now();
  const DWORD handlesAtFourth = HandleCount();
  EXPECT_EQ(capture.SoundStatus(), "Could not hear this PC's sound output");
  capture.Stop();

  // The render stream started every time: no keep-alive line, no missing device.
  EXPECT_EQ(log.Lines("audio: keep-alive stream could not start (sound still works while something plays)"), 0)
      << log.Text();
  EXPECT_EQ(log.Text().find("No sound output device"), std::string::npos);
  // Two retries, each after the set-up failure's wait, not at once.
  EXPECT_GE(fourth - second, 2500ms);
  EXPECT_LE(handlesAtFourth, handlesAtSecond + 2) << "handles grow with each retry";
}

}  // namespace
