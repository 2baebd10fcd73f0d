// The process-wide objects, in static storage for the whole process, and the wiring between
// them. They are built on first use, on the main thread during start-up, before any worker
// thread runs.
#include "program/worker_wiring.h"

#include <chrono>
#include <mutex>

#include "audio/sound_capture.h"
#include "audio/sound_device.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/os_services.h"
#include "base/worker_thread.h"
#include "encoder/video_encoder.h"
#include "link/announcer.h"
#include "link/audio_packetizer.h"
#include "link/control_messages.h"
#include "link/link_server.h"
#include "link/local_addresses.h"
#include "link/network_category.h"
#include "link/video_packetizer.h"
#include "program/picture_rate.h"
#include "video/display_list.h"
#include "video/screen_device.h"
#include "video/video_source.h"

namespace {

constexpr std::chrono::milliseconds kLinkThreadsLimit{3000};
// A thread still running uses objects in static storage: the process must end before the
// static destructors run (EndProcessIfWorkersOverran says why that is safe).
void EndIfThreadsRemain(bool allEnded, int exitCode) {
  if (!allEnded) {
    Log("a worker thread did not stop in time, ending without clean-up");
    EndProcessNow(exitCode);
  }
  EndProcessIfWorkersOverran(exitCode);
}

// Members are declared in the order they refer to each other: the shared state, then each
// worker before whatever is built on it. The threads do not follow that order (the encoder
// thread calls the packetizers, the sources feed the encoder and the packetizers), so
// shutdown is not left to the destructors: Stop ends the threads first, in their own order.
struct Workers {
  SourceSettings settings;
  LevelMeters meters;
  LinkStats stats;
  std::atomic<bool> sendSound{true};
  bool loopbackOnly = false;  // main thread only, set as the link starts
  LinkServer link;
  PictureRate pictureRate;
  VideoEncoder encoder{CreateEncoderPlatform()};
  VideoPacketizer videoPacketizer{link, encoder.KeyframeRequest, [this] { return EncoderCodedSize(); }, stats};
  AudioPacketizer audioPacketizer{link, meters, sendSound, stats};
  SoundCapture sound{CreateSoundDevice};
  // The session's capture was chosen before the first use of these workers.
  VideoSource source{CreatePatternCanvas,
                     ScreenSystem{EnumerateDisplays, CreateScreenDevice, SessionScreenSourceNames(), NoScreenText}};

  // After EndWorkers this stops nothing; it matters when the process exits without
  // it (an early return, a test), when the threads would otherwise meet destroyed members.
  ~Workers() { EndIfThreadsRemain(Stop(), 0); }

  // The producers first: the capture and pattern threads feed the encoder and the audio
  // packetizer. Then the link, whose threads raise keyframe requests on the encoder and
  // the source, and last the encoder, whose thread is the video packetizer's caller. Each
  // wait is bounded; true when every thread ended. Harmless when already stopped.
  bool Stop() {
    bool ended = source.Stop();
    ended = sound.Stop() && ended;
    link.Stop();
    ended = link.WaitForThreads(kLinkThreadsLimit) && ended;
    ended = encoder.Stop() && ended;
    return ended;
  }

  // Read on the encoder thread, where the encoder writes it.
  CodedSize EncoderCodedSize() const {
    return CodedSize{static_cast<uint32_t>(encoder.codedWidth), static_cast<uint32_t>(encoder.codedHeight)};
  }
};

Workers& TheWorkers() {
  static Workers workers;
  return workers;
}

class ProcessWindowWorkers : public WindowWorkers {
 public:
  std::vector<DisplayInfo> ListDisplays() override { return ::ListDisplays(); }
  void StartScreen(int32_t displayId) override { TheWorkers().source.StartScreen(displayId); }
  void DisplayChosen() override { ::DisplayChosen(); }
  void StartPattern() override { TheWorkers().source.StartPattern(); }
  void StopSource() override { TheWorkers().source.Stop(); }
  void SetSourceSendSound(bool on) override { TheWorkers().source.sendSound.store(on); }
  void StartSound() override { TheWorkers().sound.Start(); }
  void StopSound() override { TheWorkers().sound.Stop(); }
  void RequestKeyframe() override { TheWorkers().encoder.KeyframeRequest.store(true); }
  void SendInfo() override { ::SendInfo(TheWorkers().link); }
  void SendToggleRecord() override { ::SendToggleRecord(TheWorkers().link); }
  void StopLink() override { TheWorkers().link.Stop(); }
  void StopEncoder() override { TheWorkers().encoder.Stop(); }
  int64_t EncodedCount() override { return TheWorkers().encoder.encodedCount.load(); }
  WideString EncoderStatus() override { return TheWorkers().encoder.EncoderStatus(); }
  WideString SourceName() override { return TheWorkers().source.ReadSourceName(); }
  bool LinkListening() override { return TheWorkers().link.ready.load(); }
  int32_t AnnounceStatus() override { return TheWorkers().link.announceStatus.load(); }
  std::string AnnounceReason() override { return TheWorkers().link.AnnounceReason(); }
  std::string LinkStatusText() override { return TheWorkers().link.StatusText(); }
  LinkLoad LinkLoadNow() override { return TheWorkers().link.Load(); }
  WideString AnnouncedName() override { return TheWorkers().link.NetworkName(); }
  std::string SourceProblem() override { return TheWorkers().source.ReadProblemText(); }
  std::string SoundStatus() override { return TheWorkers().sound.SoundStatus(); }
  std::string SilenceNotice() override { return TheWorkers().sound.SilenceNotice(); }
  bool PublicNetworkOnly() override {
    // A loopback link comes through no network, and no firewall profile keeps it out.
    if (TheWorkers().loopbackOnly) return false;
    static const std::unique_ptr<NetworkCategory> category = CreateNetworkCategory();
    return category->PublicOnly();
  }
  AddressView LinkAddress() override {
    const LinkServer& link = TheWorkers().link;
    AddressView view;
    view.listening = link.ready.load();
    view.loopbackOnly = link.onLoopbackOnly;
    view.port = link.port;
    view.askedPort = link.askedPort;
    view.portRefused = !link.portRefusal.empty();
    // The window asks at every paint; the system's list is read again now and then, since a
    // PC that changes networks gets new addresses.
    const auto now = std::chrono::steady_clock::now();
    if (!addressesRead_ || now - addressesReadAt_ > kAddressRefresh) {
      addresses_ = UsableIPv4Addresses(ListInterfaceAddresses());
      addressesRead_ = true;
      addressesReadAt_ = now;
    }
    view.addresses = addresses_;
    return view;
  }

  uint32_t PictureBitRate() override { return TheWorkers().pictureRate.Target(); }
  LinkVerdict PictureVerdict() override { return TheWorkers().pictureRate.Verdict(); }

 private:
  static constexpr std::chrono::seconds kAddressRefresh{5};
  bool addressesRead_ = false;
  std::chrono::steady_clock::time_point addressesReadAt_;
  std::vector<std::string> addresses_;
};

}  // namespace

SourceSettings& SharedSourceSettings() { return TheWorkers().settings; }
LevelMeters& SharedLevelMeters() { return TheWorkers().meters; }
LinkStats& SharedLinkStats() { return TheWorkers().stats; }
std::atomic<bool>& SharedSendSound() { return TheWorkers().sendSound; }

WindowWorkers& ProcessWorkers() {
  static ProcessWindowWorkers workers;
  return workers;
}

void WireWorkers(const StartupOptions& options, LinkToWindow toWindow) {
  Workers& o = TheWorkers();
  {
    std::lock_guard<std::mutex> guard(o.settings.lock);
    o.settings.testPattern = options.testPattern;
  }
  o.encoder.allowHardware = options.allowHardwareEncoder;
  if (options.haveName) o.link.announcedName = options.name;

  o.link.infoProvider = [&o] {
    InfoFields fields;
    {
      std::lock_guard<std::mutex> guard(o.settings.lock);
      fields.displays = o.settings.displays;
      fields.displayId = o.settings.displayId;
      fields.testPattern = o.settings.testPattern;
    }
    return BuildInfo(fields, o.link.NetworkName());
  };
  o.link.keyframeCallback = [&o] {
    o.encoder.KeyframeRequest.store(true);
    o.source.resendRequested.store(true);
  };
  o.link.commandCallback = std::move(toWindow.command);
  // Until a phone connects, the screen's changes are not encoded; the connection's keyframe
  // request sends the picture as it is then.
  o.source.phoneWatching.store(false);
  o.link.stateCallback = [&o, toWindowState = std::move(toWindow.state)](bool connected, const std::string& peer) {
    o.source.phoneWatching.store(connected);
    if (toWindowState) toWindowState(connected, peer);
  };

  o.encoder.rateProvider = [&o] { return o.pictureRate.Follow(o.link.Load(), MonotonicSeconds()); };
  o.encoder.frameHandler = [&o](bool keyframe, double timestamp, const std::vector<uint8_t>& accessUnit,
                                const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps) {
    o.pictureRate.Made(accessUnit.size(), MonotonicSeconds());
    o.videoPacketizer.OnEncodedFrame(keyframe, timestamp, accessUnit, sps, pps);
  };
  // One audio packetizer for both producers: the pattern's click and the captured sound.
  const SampleBlockHandler toAudioPackets = [&o](double timestamp, uint32_t frames, const float* samples) {
    o.audioPacketizer.OnSampleBlock(timestamp, frames, samples);
  };
  o.source.soundSink = toAudioPackets;
  o.sound.blockHandler = toAudioPackets;
  o.source.encoder = &o.encoder;
}

void StartPhoneLink(const StartupOptions& options) {
  TheWorkers().loopbackOnly = options.loopbackOnly;
  TheWorkers().link.announcer = CreateAnnouncer();
  TheWorkers().link.Start(options.port, options.loopbackOnly, options.advertise);
}

void EndWorkers(int exitCode) { EndIfThreadsRemain(TheWorkers().Stop(), exitCode); }
