// A sound device that plays a script: per period, how set-up ends, the format, the device's
// id and the packets it lends, then either nothing more or a failure. The script is shared
// with the test, which may change the default output while capture runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/sound_device.h"

struct ScriptedPacket {
  std::vector<uint8_t> bytes;
  uint32_t frames = 0;
  bool silent = false;
  bool hasPosition = false;
  double position = 0.0;
};

struct ScriptedPeriod {
  PeriodResult result;
  WideString deviceId = u"speakers";
  std::deque<ScriptedPacket> packets;
  // After the packets: 0 for "nothing waiting" for ever, else the failing call's code.
  uint32_t failAfterPackets = 0;
};

struct SoundScript {
  std::mutex lock;
  std::deque<ScriptedPeriod> periods;  // what comes after is a missing device
  WideString defaultId = u"speakers";
  // Packets the test adds while a period runs, lent after the period's own.
  std::deque<ScriptedPacket> livePackets;
  bool defaultChangeAnnounced = false;  // taken by the next look
  int announcementsTaken = 0;
  // Record.
  int begun = 0;
  int ended = 0;
  int topUps = 0;
  int topUpsAtLastEnd = 0;  // passes of the poll loop (one top-up each) when a period ended
  int released = 0;
  int threadBegins = 0;
  int threadEnds = 0;
  bool lentUnreleased = false;  // a packet was asked for before the last one was released
};

class ScriptedSoundDevice : public SoundDevice {
 public:
  explicit ScriptedSoundDevice(std::shared_ptr<SoundScript> script) : script_(std::move(script)) {}

  void ThreadBegin() override {
    std::lock_guard<std::mutex> guard(script_->lock);
    ++script_->threadBegins;
  }
  void ThreadEnd() override {
    std::lock_guard<std::mutex> guard(script_->lock);
    ++script_->threadEnds;
  }
  PeriodResult BeginPeriod(WideString& deviceId) override {
    std::lock_guard<std::mutex> guard(script_->lock);
    ++script_->begun;
    if (script_->periods.empty()) {
      current_ = ScriptedPeriod{};
      current_.result.kind = PeriodResult::NoDevice;
    } else {
      current_ = std::move(script_->periods.front());
      script_->periods.pop_front();
    }
    deviceId = current_.deviceId;
    return current_.result;
  }
  void EndPeriod() override {
    std::lock_guard<std::mutex> guard(script_->lock);
    ++script_->ended;
    script_->topUpsAtLastEnd = script_->topUps;
  }
  void TopUpKeepAlive() override {
    std::lock_guard<std::mutex> guard(script_->lock);
    ++script_->topUps;
  }
  PacketResult NextPacket(CapturedPacket& packet) override {
    std::lock_guard<std::mutex> guard(script_->lock);
    if (lent_) script_->lentUnreleased = true;
    PacketResult result;
    if (current_.packets.empty() && !script_->livePackets.empty()) {
      current_.packets.push_back(std::move(script_->livePackets.front()));
      script_->livePackets.pop_front();
    }
    if (current_.packets.empty()) {
      if (current_.failAfterPackets != 0) {
        result.kind = PacketResult::Failed;
        result.code = current_.failAfterPackets;
      }
      return result;
    }
    lentPacket_ = std::move(current_.packets.front());
    current_.packets.pop_front();
    packet = CapturedPacket{};
    packet.data = lentPacket_.bytes.empty() ? nullptr : lentPacket_.bytes.data();
    packet.frames = lentPacket_.frames;
    packet.silent = lentPacket_.silent;
    packet.hasPosition = lentPacket_.hasPosition;
    packet.position = lentPacket_.position;
    lent_ = true;
    result.kind = PacketResult::Packet;
    return result;
  }
  void ReleasePacket(uint32_t) override {
    std::lock_guard<std::mutex> guard(script_->lock);
    // A released packet's bytes must not be read again: scribble over them.
    std::memset(lentPacket_.bytes.data(), 0x7f, lentPacket_.bytes.size());
    lent_ = false;
    ++script_->released;
  }
  const char* SystemConversionText() const override { return "48 kHz stereo float, converted by Windows"; }
  const char* NoServerText() const override { return "No sound server could be reached"; }
  std::string CodeText(uint32_t code) const override {
    char text[48];
    std::snprintf(text, sizeof text, "scripted failure 0x%08lx", static_cast<unsigned long>(code));
    return text;
  }
  void ReadDefaultDeviceId(WideString& id) override {
    std::lock_guard<std::mutex> guard(script_->lock);
    id = script_->defaultId;
  }
  bool DefaultChangeAnnounced() override {
    std::lock_guard<std::mutex> guard(script_->lock);
    const bool announced = script_->defaultChangeAnnounced;
    script_->defaultChangeAnnounced = false;
    if (announced) ++script_->announcementsTaken;
    return announced;
  }

 private:
  std::shared_ptr<SoundScript> script_;
  ScriptedPeriod current_;
  ScriptedPacket lentPacket_;
  bool lent_ = false;
};

// Packets of float stereo frames, as a device delivering 48 kHz stereo float lends them.
inline ScriptedPacket FloatStereoPacket(const std::vector<float>& samples) {
  ScriptedPacket p;
  p.frames = static_cast<uint32_t>(samples.size() / 2);
  p.bytes.resize(samples.size() * sizeof(float));
  std::memcpy(p.bytes.data(), samples.data(), p.bytes.size());
  return p;
}

inline PeriodResult CapturingAt48k() {
  PeriodResult r;
  r.kind = PeriodResult::Ok;
  r.format = CaptureFormat{true, 48000, 2, 4, SampleKind::Float};
  return r;
}
