#include "window/window_logic.h"

#include <cmath>
#include <utility>

#include "base/log.h"
#include "base/options.h"
#include "window/command_fields.h"
#include "window/display_labels.h"
#include "window/link_notice.h"
#include "window/meters.h"
#include "window/stats_line.h"
#include "window/window_ids.h"

namespace {

// The system's name of the entry with this id; empty when there is none.
std::string NameOfDisplay(const std::vector<DisplayInfo>& displays, int32_t id) {
  for (const DisplayInfo& d : displays) {
    if (d.id == id) return d.deviceName;
  }
  return std::string();
}

}  // namespace

MainWindowLogic::MainWindowLogic(WindowHost& host, WindowWorkers& workers, SourceSettings& settings,
                                 LevelMeters& meters, LinkStats& stats, std::atomic<bool>& sendSound)
    : host_(host), workers_(workers), settings_(settings), meters_(meters), stats_(stats), sendSound_(sendSound) {}

void MainWindowLogic::OnCreate() {
  host_.SetTakeButtonEnabled(false);
  host_.SetTimer(TIMER_METERS, kMeterPeriodMs);
}

bool MainWindowLogic::TestPattern() {
  std::lock_guard<std::mutex> guard(settings_.lock);
  return settings_.testPattern;
}

void MainWindowLogic::StartSources() {
  FillDisplayPicker();
  host_.Picker().SetEnabled(!TestPattern());
  ApplySourceSettings();
  CheckNetwork();
}

// Once a phone has come through, the network evidently lets it in: no more looking.
void MainWindowLogic::CheckNetwork() { publicNetwork_ = !phoneEverConnected_ && workers_.PublicNetworkOnly(); }

void MainWindowLogic::ApplySourceSettings() {
  bool pattern = false;
  int32_t displayId = 1;
  {
    std::lock_guard<std::mutex> guard(settings_.lock);
    pattern = settings_.testPattern;
    displayId = settings_.displayId;
  }
  if (pattern) {
    UpdateSound();
    workers_.StartPattern();
  } else {
    workers_.StartScreen(displayId);
    UpdateSound();
  }
  workers_.RequestKeyframe();
  workers_.SendInfo();
  host_.SourceApplied(pattern, displayId);
}

void MainWindowLogic::UpdateSound() {
  const bool wanted = phone_.connected && SendSound() && !TestPattern();
  if (wanted == soundRunning_) return;
  if (wanted) {
    workers_.StartSound();
  } else {
    workers_.StopSound();
  }
  soundRunning_ = wanted;
}

void MainWindowLogic::FillDisplayPicker() {
  const std::vector<DisplayInfo> list = workers_.ListDisplays();
  int32_t selectedId = 1;
  {
    std::lock_guard<std::mutex> guard(settings_.lock);
    settings_.displays = list;
    if (list.empty()) {
      settings_.displayId = 1;
    } else if (!settings_.displayName.empty()) {
      // The chosen display wherever it now stands; while it is away, the primary one (not
      // whichever display moved into its position). The name is kept for its return.
      settings_.displayId = list.front().id;
      for (const DisplayInfo& d : list) {
        if (d.deviceName == settings_.displayName) settings_.displayId = d.id;
      }
    } else {
      bool found = false;
      for (const DisplayInfo& d : list) found = found || d.id == settings_.displayId;
      if (!found) settings_.displayId = list.front().id;
    }
    selectedId = settings_.displayId;
  }
  DisplayPicker& picker = host_.Picker();
  picker.Clear();
  int selection = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    picker.AddItem(DisplayLabel(list[i]));
    if (list[i].id == selectedId) selection = static_cast<int>(i);
  }
  picker.Select(selection);
}

void MainWindowLogic::OnLinkState(bool connected) {
  phone_.connected = connected;
  if (!connected) phone_.recording = false;
  if (connected) {
    phoneEverConnected_ = true;
    publicNetwork_ = false;
  }
  host_.KeepDisplayOn(connected);
  UpdateSound();
  host_.SetTakeButtonEnabled(connected);
  host_.InvalidateTakeButton();
  if (connected && testTakeSeconds_ >= 0.0) {
    host_.SetTimer(TIMER_TAKE_START, kTestTakeStartDelayMs);
    host_.SetTimer(TIMER_TAKE_STOP, SaturatedTimerMs(testTakeSeconds_ * 1000.0 + kTestTakeStartDelayMs));
    testTakeSeconds_ = -1.0;  // only the first connection of the run makes a test take
  }
  host_.InvalidateAll();
}

void MainWindowLogic::OnLinkCommand(const std::string& json) {
  std::string cmd;
  if (!ReadCommandString(json, "cmd", cmd)) cmd.clear();
  if (cmd == "status") {
    bool recording = false;
    double seconds = 0.0;
    ReadCommandBool(json, "recording", recording);
    ReadCommandNumber(json, "seconds", seconds);
    if (recording != phone_.recording) Log("phone take %s", recording ? "started" : "stopped");
    phone_.recording = recording;
    phone_.takeSeconds = seconds;
    host_.InvalidateTakeButton();
  } else if (cmd == "display") {
    double id = 0.0;
    if (!ReadCommandNumber(json, "id", id)) return;
    {
      std::lock_guard<std::mutex> guard(settings_.lock);
      settings_.testPattern = false;
      settings_.displayId = TruncateDisplayId(id);
      settings_.displayName = NameOfDisplay(settings_.displays, settings_.displayId);
    }
    host_.SetPatternChecked(false);
    host_.Picker().SetEnabled(true);
    FillDisplayPicker();
    ApplySourceSettings();
  }
}

void MainWindowLogic::OnTimer(int id) {
  switch (id) {
    case TIMER_METERS: {
      if (!phoneEverConnected_ && ++networkTicks_ >= kNetworkCheckPeriodMs / kMeterPeriodMs) {
        networkTicks_ = 0;
        CheckNetwork();
      }
      DecayMeters(meters_);
      WindowPicture picture = ReadPicture();
      // The address line changes only with the PC's network: then the whole window is drawn.
      if (picture.addressLine.text != shownAddress_) {
        shownAddress_ = picture.addressLine.text;
        host_.InvalidateAll();
      }
      // Twenty ticks a second: a window that repaints on each makes the screen it sits on
      // change that often, which a still desktop's capture would then have to send.
      if (hasTicked_ && SameTickedAreas(picture, ticked_)) break;
      ticked_ = std::move(picture);
      hasTicked_ = true;
      host_.InvalidateMeterAreas();
      break;
    }
    case TIMER_TAKE_START:
    case TIMER_TAKE_STOP:
      host_.KillTimer(id);
      Log("test take: toggleRecord");
      workers_.SendToggleRecord();
      break;
    case TIMER_QUIT:
      host_.PostClose();
      break;
    case TIMER_STATS: {
      const std::string line = StatsLine();
      Log("%s", line.c_str());
      break;
    }
    default:
      break;
  }
}

std::string MainWindowLogic::StatsLine() {
  StatsSnapshot s;
  s.phoneConnected = phone_.connected;
  s.videoOut = workers_.EncodedCount();
  s.sent = stats_.sent.load();
  s.skipped = stats_.skipped.load();
  s.audioPackets = stats_.audioPackets.load();
  s.targetBitRate = workers_.PictureBitRate();
  s.queueAge = workers_.LinkLoadNow().queueAge;
  s.encoder = ToUtf8(workers_.EncoderStatus());
  s.source = ToUtf8(workers_.SourceName());
  return FormatStatsLine(s);
}

WindowPicture MainWindowLogic::ReadPicture() {
  LinkView link;
  link.phoneConnected = phone_.connected;
  link.listening = workers_.LinkListening();
  link.announceStatus = workers_.AnnounceStatus();
  link.announceReason = workers_.AnnounceReason();
  link.statusText = workers_.LinkStatusText();
  const LinkVerdict verdict = workers_.PictureVerdict();
  link.notice = LinkNotice(verdict, workers_.PictureBitRate());
  link.noticeIsAlert = verdict == LinkVerdict::kCannotCarrySound;
  WindowPicture picture;
  picture.statusLine = ChooseStatusLine(link);
  // Long silence matters only while the sound is sent: unticked, nobody expects any.
  std::string sound = workers_.SoundStatus();
  if (sound.empty() && SendSound()) sound = workers_.SilenceNotice();
  picture.secondLine = ChooseSecondLine(workers_.SourceProblem(), sound, TestPattern(), publicNetwork_,
                                        workers_.AnnouncedName(), AnnouncementFailed(link));
  {
    std::lock_guard<std::mutex> guard(meters_.lock);
    picture.meterLeft = meters_.shownLeft;
    picture.meterRight = meters_.shownRight;
  }
  picture.footer = FooterText(workers_.EncoderStatus(), workers_.SourceName());
  picture.hotkeyHint = HotkeyHint(hotkeyRegistered_);
  picture.addressLine = ChooseAddressLine(workers_.LinkAddress());
  return picture;
}

void MainWindowLogic::OnPickerSelectionChanged() {
  const int index = host_.Picker().Selection();
  bool apply = false;
  {
    std::lock_guard<std::mutex> guard(settings_.lock);
    if (index >= 0 && static_cast<size_t>(index) < settings_.displays.size()) {
      settings_.displayId = settings_.displays[static_cast<size_t>(index)].id;
      settings_.displayName = settings_.displays[static_cast<size_t>(index)].deviceName;
      apply = !settings_.testPattern;
    }
  }
  if (!apply) return;
  workers_.DisplayChosen();
  ApplySourceSettings();
}

void MainWindowLogic::OnSendSoundChanged(bool checked) {
  sendSound_.store(checked);
  workers_.SetSourceSendSound(checked);
  UpdateSound();
}

void MainWindowLogic::OnTestPatternChanged(bool checked) {
  {
    std::lock_guard<std::mutex> guard(settings_.lock);
    settings_.testPattern = checked;
  }
  host_.Picker().SetEnabled(!checked);
  ApplySourceSettings();
}

void MainWindowLogic::SendToggleRecord() { workers_.SendToggleRecord(); }

void MainWindowLogic::OnDisplayChange() {
  FillDisplayPicker();
  if (TestPattern()) {
    workers_.SendInfo();  // the list in it may have changed
  } else {
    ApplySourceSettings();  // the selection may have moved to the first display
  }
}

void MainWindowLogic::OnClose() {
  Log("closing");
  host_.KillTimer(TIMER_METERS);
  host_.UnregisterHotkey();
  workers_.StopSource();
  if (soundRunning_) {
    workers_.StopSound();
    soundRunning_ = false;
  }
  workers_.StopLink();
  workers_.StopEncoder();
  host_.KeepDisplayOn(false);
  host_.Destroy();
}
