// Scripted stand-ins for the window's host and workers: each call is recorded in order as a
// short text, so tests check sequences ("StartScreen 2", "SetTimer 2 3000").
#pragma once

#include <string>
#include <vector>

#include "window/window_host.h"

struct CallRecord {
  std::vector<std::string> calls;
  void Add(const std::string& call) { calls.push_back(call); }
  int Count(const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls) n += (c == call) ? 1 : 0;
    return n;
  }
};

class FakePicker : public DisplayPicker {
 public:
  explicit FakePicker(CallRecord& record) : record_(record) {}
  void Clear() override {
    items.clear();
    selection = -1;
  }
  void AddItem(const WideString& label) override { items.push_back(label); }
  void Select(int index) override { selection = index; }
  int Selection() const override { return selection; }
  int Count() const override { return static_cast<int>(items.size()); }
  void SetEnabled(bool on) override {
    enabled = on;
    record_.Add(on ? "PickerEnabled 1" : "PickerEnabled 0");
  }

  std::vector<WideString> items;
  int selection = -1;
  bool enabled = true;

 private:
  CallRecord& record_;
};

class FakeHost : public WindowHost {
 public:
  explicit FakeHost(CallRecord& record) : picker(record), record_(record) {}
  void SetTimer(int id, unsigned periodMs) override {
    record_.Add("SetTimer " + std::to_string(id) + " " + std::to_string(periodMs));
  }
  void KillTimer(int id) override { record_.Add("KillTimer " + std::to_string(id)); }
  DisplayPicker& Picker() override { return picker; }
  void SetPatternChecked(bool checked) override {
    patternChecked = checked;
    record_.Add(checked ? "PatternChecked 1" : "PatternChecked 0");
  }
  void SetTakeButtonEnabled(bool on) override {
    takeEnabled = on;
    record_.Add(on ? "TakeEnabled 1" : "TakeEnabled 0");
  }
  void InvalidateTakeButton() override {}
  void InvalidateAll() override { ++invalidatedAll; }
  void InvalidateMeterAreas() override { record_.Add("InvalidateMeters"); }
  void UnregisterHotkey() override { record_.Add("UnregisterHotkey"); }
  void KeepDisplayOn(bool on) override { record_.Add(on ? "DisplayOn 1" : "DisplayOn 0"); }
  void Destroy() override { record_.Add("Destroy"); }
  void PostClose() override { record_.Add("PostClose"); }

  FakePicker picker;
  int invalidatedAll = 0;
  bool patternChecked = false;
  bool takeEnabled = true;

 private:
  CallRecord& record_;
};

class FakeWorkers : public WindowWorkers {
 public:
  explicit FakeWorkers(CallRecord& record) : record_(record) {}
  std::vector<DisplayInfo> ListDisplays() override { return displays; }
  void StartScreen(int32_t id) override { record_.Add("StartScreen " + std::to_string(id)); }
  void DisplayChosen() override { record_.Add("DisplayChosen"); }
  void StartPattern() override { record_.Add("StartPattern"); }
  void StopSource() override { record_.Add("StopSource"); }
  void SetSourceSendSound(bool on) override { record_.Add(on ? "SourceSendSound 1" : "SourceSendSound 0"); }
  void StartSound() override { record_.Add("StartSound"); }
  void StopSound() override { record_.Add("StopSound"); }
  void RequestKeyframe() override { record_.Add("Keyframe"); }
  void SendInfo() override { record_.Add("SendInfo"); }
  void SendToggleRecord() override { record_.Add("ToggleRecord"); }
  void StopLink() override { record_.Add("StopLink"); }
  void StopEncoder() override { record_.Add("StopEncoder"); }
  int64_t EncodedCount() override { return encodedCount; }
  WideString EncoderStatus() override { return encoderStatus; }
  WideString SourceName() override { return sourceName; }
  bool LinkListening() override { return listening; }
  int32_t AnnounceStatus() override { return announceStatus; }
  std::string AnnounceReason() override { return announceReason; }
  std::string LinkStatusText() override { return linkStatusText; }
  LinkLoad LinkLoadNow() override { return linkLoad; }
  WideString AnnouncedName() override { return announcedName; }
  std::string SourceProblem() override { return sourceProblem; }
  std::string SoundStatus() override { return soundStatus; }
  std::string SilenceNotice() override { return silenceNotice; }
  bool PublicNetworkOnly() override {
    ++networkChecks;
    return publicNetwork;
  }
  AddressView LinkAddress() override { return address; }
  uint32_t PictureBitRate() override { return pictureBitRate; }
  LinkVerdict PictureVerdict() override { return pictureVerdict; }

  std::vector<DisplayInfo> displays;
  int64_t encodedCount = 0;
  WideString encoderStatus = u"starting";
  WideString sourceName = u"-";
  bool listening = false;
  int32_t announceStatus = -1;
  std::string announceReason;
  std::string linkStatusText = "Starting...";
  LinkLoad linkLoad;
  WideString announcedName = u"PC";
  std::string sourceProblem;
  std::string soundStatus;
  std::string silenceNotice;
  bool publicNetwork = false;
  int networkChecks = 0;
  AddressView address;
  uint32_t pictureBitRate = 10000000;
  LinkVerdict pictureVerdict = LinkVerdict::kCarriesAll;

 private:
  CallRecord& record_;
};
