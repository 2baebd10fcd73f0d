#include "audio/sound_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/clock.h"
#include "base/log.h"
#include "base/os_services.h"

namespace {
constexpr int kNoDeviceRetryMs = 1000;
constexpr int kSetupFailedRetryMs = 1500;
constexpr int kPollMs = 4;
constexpr double kDefaultCheckSeconds = 1.0;
constexpr auto kStopLimit = std::chrono::milliseconds(3000);
}  // namespace

SoundCapture::SoundCapture(DeviceFactory makeDevice, Clock clock)
    : makeDevice_(std::move(makeDevice)), clock_(std::move(clock)) {
  deliver_ = [this](double timestamp, uint32_t frames, const float* samples) {
    for (uint32_t i = 0; i < frames * 2; ++i) passPeak_ = std::max(passPeak_, std::fabs(samples[i]));
    if (blockHandler) blockHandler(timestamp, frames, samples);
  };
}

void SoundCapture::Start() {
  stopRequested_.store(false);
  thread_.Start([this] { Run(); });
}

bool SoundCapture::Stop() {
  stopRequested_.store(true);
  wake_.Signal();
  const bool ended = !thread_.Exists() || thread_.Join(kStopLimit);
  // A stopped capture has nothing to say: the window would show an old problem for as long as
  // no phone is connected (capture runs only while one is).
  if (ended) SetStatus("");
  return ended;
}

std::string SoundCapture::SilenceNotice() const {
  if (!longSilence_.load()) return "";
  char text[160];
  std::snprintf(text, sizeof text, kLongSilenceStatusFormat, kLongSilenceSeconds);
  return text;
}

void SoundCapture::WatchSilence(double now, float peak) {
  if (!silence_.Observe(now, peak)) return;
  longSilence_.store(silence_.Long());
  if (silence_.Long()) {
    Log("audio: nothing above -60 dBFS for %.0f s; sound that bypasses the system's mixer (ASIO, exclusive mode) "
        "is not captured",
        kLongSilenceSeconds);
  } else {
    Log("audio: sound heard again");
  }
}

std::string SoundCapture::SoundStatus() {
  std::lock_guard<std::mutex> guard(lock_);
  return soundStatus_;
}

void SoundCapture::SetStatus(const char* text) {
  std::lock_guard<std::mutex> guard(lock_);
  soundStatus_ = text;
}

void SoundCapture::SayOnce(const std::string& line) {
  if (line == lastSaid_) return;
  lastSaid_ = line;
  Log("%s", line.c_str());
}

void SoundCapture::Pause(int ms) {
  if (stopRequested_.load()) return;
  wake_.Wait(std::chrono::milliseconds(ms));
}

void SoundCapture::Run() {
  SetCurrentThreadPriority(ThreadPriority::TimeCritical);
  lastSaid_.clear();  // each run of capture (each phone) says its problem again
  std::unique_ptr<SoundDevice> device = makeDevice_ ? makeDevice_() : nullptr;
  if (!device) return;
  device->ThreadBegin();
  while (!stopRequested_.load()) RunPeriod(*device);
  device->ThreadEnd();
}

void SoundCapture::RunPeriod(SoundDevice& device) {
  deviceId_.clear();
  const PeriodResult begun = device.BeginPeriod(deviceId_);
  if (begun.kind == PeriodResult::NoServer || begun.kind == PeriodResult::NoDevice) {
    device.EndPeriod();
    const char* status = begun.kind == PeriodResult::NoServer ? device.NoServerText() : kNoSoundDeviceStatus;
    SetStatus(status);
    SayOnce(std::string("audio: ") + status + ": " + device.CodeText(begun.code) + "; trying again every second");
    Pause(kNoDeviceRetryMs);
    return;
  }
  if (begun.keepAliveFailed) {
    Log("audio: keep-alive stream could not start (sound still works while something plays)");
  }
  if (begun.kind == PeriodResult::Failed) {
    // Logged at each try: a failure here comes and goes with what the system does.
    Log("audio: could not capture what the output plays: %s; trying again", device.CodeText(begun.code).c_str());
    SetStatus(kSoundSetupFailedStatus);
    device.EndPeriod();
    Pause(kSetupFailedRetryMs);
    return;
  }
  const CaptureFormat& format = begun.format;
  Log("audio: loopback %s (%d Hz, %d ch)",
      format.autoConvert ? device.SystemConversionText() : "device format, converted here",
      static_cast<int>(format.rate), static_cast<int>(format.channels));
  SetStatus("");
  lastSaid_.clear();
  period_.Reset(format);

  double lastCheck = clock_();
  silence_.Reset(lastCheck);
  bool restart = false;
  while (!stopRequested_.load() && !restart) {
    device.TopUpKeepAlive();

    CapturedPacket packet;
    for (;;) {
      const PacketResult next = device.NextPacket(packet);
      if (next.kind == PacketResult::None) break;
      if (next.kind == PacketResult::Failed) {
        Log("audio: the output stopped delivering sound: %s; starting again", device.CodeText(next.code).c_str());
        restart = true;
        break;
      }
      period_.Take(packet, clock_());
      device.ReleasePacket(packet.frames);
      period_.Deliver(deliver_);
    }

    // An announced change is looked at at once: waiting for the next check loses what the
    // new output plays meanwhile. The check each second covers changes that come unannounced.
    const double now = clock_();
    WatchSilence(now, passPeak_);
    passPeak_ = 0.0f;
    if (!restart && (device.DefaultChangeAnnounced() || now - lastCheck > kDefaultCheckSeconds)) {
      lastCheck = now;
      device.ReadDefaultDeviceId(defaultId_);
      if (defaultId_ != deviceId_) {
        Log("audio: default output changed, following it");
        restart = true;
      }
    }
    if (!restart) Pause(kPollMs);
  }
  // The next period is judged afresh, and a stopped capture has nothing to say.
  longSilence_.store(false);
  device.EndPeriod();
}
