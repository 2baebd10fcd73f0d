// The main window's behaviour, shared by the Win32 window procedure and the Linux front-end:
// the source switching, the phone's take state, the test take, the meter tick, the stats
// line and the shutdown order. Main thread only; the host and the workers are called
// without any lock of ours held.
#pragma once

#include <atomic>
#include <string>

#include "base/shared_counters.h"
#include "window/paint_decisions.h"
#include "window/phone_status.h"
#include "window/source_settings.h"
#include "window/window_host.h"

constexpr unsigned kTestTakeStartDelayMs = 3000;
// How often the network's profile is looked at until a phone has connected.
constexpr int kNetworkCheckPeriodMs = 2000;

class MainWindowLogic {
 public:
  MainWindowLogic(WindowHost& host, WindowWorkers& workers, SourceSettings& settings, LevelMeters& meters,
                  LinkStats& stats, std::atomic<bool>& sendSound);

  // Negative: no test take pending.
  void SetTestTakeSeconds(double seconds) { testTakeSeconds_ = seconds; }
  // Whether the global hotkey could be registered; the window's hint says so when not.
  void SetHotkeyRegistered(bool registered) { hotkeyRegistered_ = registered; }

  // The controls exist: the take button waits for a phone, the meters start ticking.
  void OnCreate();
  // Start-up once the link runs: the picker, its enabled state, the source.
  void StartSources();

  void ApplySourceSettings();
  void FillDisplayPicker();

  void OnLinkState(bool connected);
  void OnLinkCommand(const std::string& json);
  void OnTimer(int id);
  void OnPickerSelectionChanged();
  void OnSendSoundChanged(bool checked);
  void OnTestPatternChanged(bool checked);
  // The take button, the hotkey and the Linux Enter key: no state is examined, without a
  // phone the link refuses the packet.
  void SendToggleRecord();
  void OnDisplayChange();
  // The orderly shutdown, ending with the host's Destroy.
  void OnClose();

  const PhoneStatus& Phone() const { return phone_; }
  bool SoundRunning() const { return soundRunning_; }
  double TestTakeSeconds() const { return testTakeSeconds_; }
  // The check states, as the window's check boxes show them; the terminal front-end reads
  // them here too, so a change the phone makes is seen by every control.
  bool TestPattern();
  bool SendSound() const { return sendSound_.load(); }
  std::string StatsLine();
  // For a paint: the workers' texts and the meters, read now (each under its own lock).
  WindowPicture ReadPicture();

 private:
  // Sound capture, with the silent stream that keeps its packets coming, runs only while its
  // sound goes somewhere: the screen is the source, a phone is connected and the sound is
  // sent. A silent stream left playing keeps the PC from ever sleeping on its own.
  void UpdateSound();
  void CheckNetwork();

  WindowHost& host_;
  WindowWorkers& workers_;
  SourceSettings& settings_;
  LevelMeters& meters_;
  LinkStats& stats_;
  std::atomic<bool>& sendSound_;
  PhoneStatus phone_;
  WideString shownAddress_;  // the address line at the last meter tick
  bool soundRunning_ = false;
  double testTakeSeconds_ = -1.0;
  bool hotkeyRegistered_ = true;
  bool phoneEverConnected_ = false;
  bool publicNetwork_ = false;
  int networkTicks_ = 0;
  // What the last meter tick had redrawn: a tick that would draw the same redraws nothing.
  WindowPicture ticked_;
  bool hasTicked_ = false;
};
