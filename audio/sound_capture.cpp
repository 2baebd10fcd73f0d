#include "audio/sound_capture.h"

#include <chrono>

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

SoundCapture::SoundCapture(DeviceFactory makeDevice) : makeDevice_(std::move(makeDevice)) {}

void SoundCapture::Start() {
  stopRequested_.store(false);
  thread_.Start([this] { Run(); });
}

bool SoundCapture::Stop() {
  stopRequested_.store(true);
  wake_.Signal();
  return !thread_.Exists() || thread_.Join(kStopLimit);
}

std::string SoundCapture::SoundStatus() {
  std::lock_guard<std::mutex> guard(lock_);
  return soundStatus_;
}

void SoundCapture::SetStatus(const char* text) {
  std::lock_guard<std::mutex> guard(lock_);
  soundStatus_ = text;
}

void SoundCapture::Pause(int ms) {
  if (stopRequested_.load()) return;
  wake_.Wait(std::chrono::milliseconds(ms));
}

void SoundCapture::Run() {
  SetCurrentThreadPriority(ThreadPriority::TimeCritical);
  std::unique_ptr<SoundDevice> device = makeDevice_ ? makeDevice_() : nullptr;
  if (!device) return;
  device->ThreadBegin();
  while (!stopRequested_.load()) RunPeriod(*device);
  device->ThreadEnd();
}

void SoundCapture::RunPeriod(SoundDevice& device) {
  deviceId_.clear();
  const PeriodResult begun = device.BeginPeriod(deviceId_);
  if (begun.kind == PeriodResult::NoDevice) {
    device.EndPeriod();
    SetStatus(kNoSoundDeviceStatus);
    Pause(kNoDeviceRetryMs);
    return;
  }
  if (begun.keepAliveFailed) {
    Log("audio: keep-alive stream could not start (sound still works while something plays)");
  }
  if (begun.kind == PeriodResult::Failed) {
    Log("audio: loopback capture failed 0x%08lx", static_cast<unsigned long>(begun.code));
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
  period_.Reset(format);

  double lastCheck = MonotonicSeconds();
  bool restart = false;
  while (!stopRequested_.load() && !restart) {
    device.TopUpKeepAlive();

    CapturedPacket packet;
    for (;;) {
      const PacketResult next = device.NextPacket(packet);
      if (next.kind == PacketResult::None) break;
      if (next.kind == PacketResult::Failed) {
        Log("audio: device changed/invalid 0x%08lx", static_cast<unsigned long>(next.code));
        restart = true;
        break;
      }
      period_.Take(packet, MonotonicSeconds());
      device.ReleasePacket(packet.frames);
      period_.Deliver(blockHandler);
    }

    // An announced change is looked at at once: waiting for the next check loses what the
    // new output plays meanwhile. The check each second covers changes that come unannounced.
    const double now = MonotonicSeconds();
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
  device.EndPeriod();
}
