#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>

#include "tests/log_capture.h"
#include "tests/window/window_fakes.h"
#include "window/window_ids.h"
#include "window/window_logic.h"

namespace {

DisplayInfo Display(int32_t id, const char* name, int32_t w, int32_t h) {
  DisplayInfo d;
  d.id = id;
  d.name = name;
  d.width = w;
  d.height = h;
  return d;
}

class WindowLogicTest : public ::testing::Test {
 protected:
  WindowLogicTest() : host(record), workers(record), logic(host, workers, settings, meters, stats, sendSound) {
    workers.displays = {Display(1, "Main display", 1920, 1080), Display(2, "Display 2", 1280, 1024)};
  }
  void SetPattern(bool on) {
    std::lock_guard<std::mutex> guard(settings.lock);
    settings.testPattern = on;
  }
  int32_t DisplayId() {
    std::lock_guard<std::mutex> guard(settings.lock);
    return settings.displayId;
  }
  // The calls made since the last Reset.
  std::vector<std::string> Calls() const { return record.calls; }
  void Reset() { record.calls.clear(); }

  CallRecord record;
  FakeHost host;
  FakeWorkers workers;
  SourceSettings settings;
  LevelMeters meters;
  LinkStats stats;
  std::atomic<bool> sendSound{true};
  MainWindowLogic logic;
};

using CallList = std::vector<std::string>;

TEST_F(WindowLogicTest, TakeButtonFollowsThePhoneAndADisconnectEndsTheTake) {
  logic.OnCreate();
  EXPECT_FALSE(host.takeEnabled);
  EXPECT_EQ(record.Count("SetTimer 1 50"), 1);

  logic.OnLinkState(true);
  EXPECT_TRUE(host.takeEnabled);
  logic.OnLinkCommand(R"({"cmd":"status","recording":true,"seconds":12.5})");
  EXPECT_TRUE(logic.Phone().recording);
  EXPECT_DOUBLE_EQ(logic.Phone().takeSeconds, 12.5);

  logic.OnLinkState(false);
  EXPECT_FALSE(host.takeEnabled);
  EXPECT_FALSE(logic.Phone().connected);
  EXPECT_FALSE(logic.Phone().recording);  // at once, without waiting for a status
}

TEST_F(WindowLogicTest, TakeStartIsLoggedOnceOverRepeatedStatuses) {
  LogCapture log("take-started-once");
  logic.OnLinkState(true);
  for (int s = 1; s <= 3; ++s) {
    logic.OnLinkCommand(R"({"cmd":"status","recording":true,"seconds":)" + std::to_string(s) + "}");
    EXPECT_DOUBLE_EQ(logic.Phone().takeSeconds, s);
  }
  // Missing fields count as not recording and 0 seconds.
  logic.OnLinkCommand(R"({"cmd":"status"})");
  EXPECT_FALSE(logic.Phone().recording);
  EXPECT_DOUBLE_EQ(logic.Phone().takeSeconds, 0.0);
  logic.OnLinkCommand(R"({"cmd":"status","recording":false})");

  EXPECT_EQ(log.Lines("phone take started"), 1);
  EXPECT_EQ(log.Lines("phone take stopped"), 1);
}

struct TestTakeCase {
  double seconds;
  const char* stopTimer;
};

class TestTakeTimers : public WindowLogicTest, public ::testing::WithParamInterface<TestTakeCase> {};

TEST_P(TestTakeTimers, FirstConnectionOnly) {
  logic.SetTestTakeSeconds(GetParam().seconds);
  logic.OnLinkState(true);
  EXPECT_EQ(record.Count("SetTimer 2 3000"), 1);
  EXPECT_EQ(record.Count(GetParam().stopTimer), 1);
  EXPECT_LT(logic.TestTakeSeconds(), 0.0);

  Reset();
  logic.OnLinkState(false);
  logic.OnLinkState(true);
  for (const std::string& c : Calls()) EXPECT_NE(c.rfind("SetTimer", 0), 0u) << c;
}

INSTANTIATE_TEST_SUITE_P(Seconds, TestTakeTimers,
                         ::testing::Values(TestTakeCase{1.0, "SetTimer 3 4000"}, TestTakeCase{5.0, "SetTimer 3 8000"},
                                           TestTakeCase{0.0, "SetTimer 3 3000"},
                                           TestTakeCase{2.9999, "SetTimer 3 5999"},
                                           // Out of range the stop timer saturates, never
                                           // wrapping to one that fires before the start.
                                           TestTakeCase{5e6, "SetTimer 3 4294967295"},
                                           TestTakeCase{HUGE_VAL, "SetTimer 3 4294967295"}));

TEST_F(WindowLogicTest, NoTestTakeWithoutTheOption) {
  logic.OnLinkState(true);
  EXPECT_EQ(Calls(), (CallList{"DisplayOn 1", "StartSound", "TakeEnabled 1"}));
}

TEST_F(WindowLogicTest, EachTestTakeTimerFiresOnceAndSendsToggleRecord) {
  LogCapture log("test-take-timers");
  for (int id : {TIMER_TAKE_START, TIMER_TAKE_STOP}) {
    Reset();
    logic.OnTimer(id);
    EXPECT_EQ(Calls(), (CallList{"KillTimer " + std::to_string(id), "ToggleRecord"}));
  }
  EXPECT_EQ(log.Lines("test take: toggleRecord"), 2);
}

TEST_F(WindowLogicTest, DisplayCommandTurnsThePatternOffAndStartsTheScreen) {
  SetPattern(true);
  host.patternChecked = true;
  logic.StartSources();
  EXPECT_FALSE(host.picker.enabled);
  logic.OnLinkState(true);  // the command comes from a connected phone
  EXPECT_FALSE(logic.SoundRunning());

  Reset();
  logic.OnLinkCommand(R"({"cmd":"display","id":2.7})");
  EXPECT_FALSE(host.patternChecked);
  EXPECT_TRUE(host.picker.enabled);
  EXPECT_EQ(host.picker.items.size(), 2u);
  EXPECT_EQ(host.picker.selection, 1);
  EXPECT_EQ(DisplayId(), 2);
  EXPECT_TRUE(logic.SoundRunning());
  EXPECT_EQ(Calls(),
            (CallList{"PatternChecked 0", "PickerEnabled 1", "StartScreen 2", "StartSound", "Keyframe", "SendInfo"}));
}

TEST_F(WindowLogicTest, DisplayCommandForAnUnknownDisplayChoosesTheFirst) {
  logic.OnLinkCommand(R"({"cmd":"display","id":9})");
  EXPECT_EQ(DisplayId(), 1);
  EXPECT_EQ(host.picker.selection, 0);
  EXPECT_EQ(record.Count("StartScreen 1"), 1);

  workers.displays.clear();  // no display at all: id 1
  logic.OnLinkCommand(R"({"cmd":"display","id":5})");
  EXPECT_EQ(DisplayId(), 1);
  EXPECT_TRUE(host.picker.items.empty());
}

TEST_F(WindowLogicTest, CommandsWithoutWhatTheyNeedChangeNothing) {
  SetPattern(true);
  for (const char* json : {R"({"cmd":"display"})", R"({"cmd":"display","id":"2"})", R"({"cmd":"display","id":x})",
                           R"({"cmd":"keyframe"})", R"({"cmd":"other","id":2})", R"({"id":2})", ""}) {
    logic.OnLinkCommand(json);
    EXPECT_TRUE(Calls().empty()) << json;
    EXPECT_TRUE(logic.TestPattern()) << json;
  }
}

// Sound capture (and the silent stream that keeps it fed, which would keep the PC from
// sleeping) runs only while the screen is the source, a phone is connected and the sound is
// sent; each change of the three starts or stops it, once.
TEST_F(WindowLogicTest, SoundCaptureRunsOnlyWithAPhoneTheScreenAndTheSoundSent) {
  logic.StartSources();
  EXPECT_EQ(Calls(), (CallList{"PickerEnabled 1", "StartScreen 1", "Keyframe", "SendInfo"}));
  struct Step {
    const char* what;
    std::function<void()> act;
    bool running;
    int starts;
    int stops;
  };
  const Step steps[] = {
      {"a phone connects", [&] { logic.OnLinkState(true); }, true, 1, 0},
      {"the screen again", [&] { logic.OnTestPatternChanged(false); }, true, 0, 0},
      {"the pattern", [&] { logic.OnTestPatternChanged(true); }, false, 0, 1},
      {"the screen", [&] { logic.OnTestPatternChanged(false); }, true, 1, 0},
      {"sound unticked", [&] { logic.OnSendSoundChanged(false); }, false, 0, 1},
      {"sound ticked", [&] { logic.OnSendSoundChanged(true); }, true, 1, 0},
      {"the phone goes", [&] { logic.OnLinkState(false); }, false, 0, 1},
      {"sound unticked without a phone", [&] { logic.OnSendSoundChanged(false); }, false, 0, 0},
      {"a phone connects, sound unticked", [&] { logic.OnLinkState(true); }, false, 0, 0},
  };
  for (const Step& step : steps) {
    Reset();
    step.act();
    EXPECT_EQ(logic.SoundRunning(), step.running) << step.what;
    EXPECT_EQ(record.Count("StartSound"), step.starts) << step.what;
    EXPECT_EQ(record.Count("StopSound"), step.stops) << step.what;
  }
}

// The display is kept on from a phone's connection to its going, and let go at close.
TEST_F(WindowLogicTest, DisplayIsKeptOnWhileAPhoneIsConnected) {
  logic.StartSources();
  EXPECT_EQ(record.Count("DisplayOn 1"), 0);
  logic.OnLinkState(true);
  logic.OnLinkState(false);
  logic.OnLinkState(true);
  Reset();
  logic.OnClose();
  EXPECT_EQ(record.Count("DisplayOn 0"), 1);
  EXPECT_EQ(Calls().back(), "Destroy");
}

TEST_F(WindowLogicTest, PickerSelection) {
  logic.StartSources();
  Reset();
  host.picker.selection = 1;
  logic.OnPickerSelectionChanged();
  EXPECT_EQ(DisplayId(), 2);
  // The user's choice is told before the start (where the desktop picks the output, it asks
  // again); a phone's display command is not a choice of the user's (see above).
  EXPECT_EQ(Calls(), (CallList{"DisplayChosen", "StartScreen 2", "Keyframe", "SendInfo"}));

  Reset();
  for (int outOfRange : {-1, 2}) {
    host.picker.selection = outOfRange;
    logic.OnPickerSelectionChanged();
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(DisplayId(), 2);

  SetPattern(true);  // remembered, applied later
  host.picker.selection = 0;
  logic.OnPickerSelectionChanged();
  EXPECT_EQ(DisplayId(), 1);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(WindowLogicTest, DisplayChange) {
  logic.StartSources();
  host.picker.selection = 1;
  logic.OnPickerSelectionChanged();

  // The selected monitor is unplugged: the first display, capture restarted there.
  workers.displays.pop_back();
  Reset();
  logic.OnDisplayChange();
  EXPECT_EQ(DisplayId(), 1);
  EXPECT_EQ(host.picker.items.size(), 1u);
  EXPECT_EQ(Calls(), (CallList{"StartScreen 1", "Keyframe", "SendInfo"}));

  logic.OnTestPatternChanged(true);
  Reset();
  logic.OnDisplayChange();
  EXPECT_EQ(Calls(), (CallList{"SendInfo"}));
}

// A monitor that sleeps (DisplayPort) leaves the list and comes back: the display chosen is
// followed by its system name, not by its position. While it is away the primary display is
// captured, not the monitor that moved into its position; back, it is chosen again wherever it
// now stands. The phone's choice is followed the same way.
TEST_F(WindowLogicTest, ChosenDisplayIsChosenAgainWhenItComesBack) {
  auto named = [](int32_t id, const char* deviceName) {
    DisplayInfo d = Display(id, id == 1 ? "Main display" : "Display", 1920, 1080);
    d.deviceName = deviceName;
    return d;
  };
  const char* a = "\\\\.\\DISPLAY1";
  const char* b = "\\\\.\\DISPLAY2";
  const char* c = "\\\\.\\DISPLAY3";
  workers.displays = {named(1, a), named(2, b), named(3, c)};
  logic.StartSources();
  host.picker.selection = 1;
  logic.OnPickerSelectionChanged();
  ASSERT_EQ(DisplayId(), 2);

  workers.displays = {named(1, a), named(2, c)};  // b asleep
  Reset();
  logic.OnDisplayChange();
  EXPECT_EQ(DisplayId(), 1);
  EXPECT_EQ(host.picker.selection, 0);
  EXPECT_EQ(Calls(), (CallList{"StartScreen 1", "Keyframe", "SendInfo"}));

  workers.displays = {named(1, a), named(2, c), named(3, b)};  // b back, listed last
  Reset();
  logic.OnDisplayChange();
  EXPECT_EQ(DisplayId(), 3);
  EXPECT_EQ(host.picker.selection, 2);
  EXPECT_EQ(Calls(), (CallList{"StartScreen 3", "Keyframe", "SendInfo"}));

  logic.OnLinkCommand(R"({"cmd":"display","id":2})");  // the phone chooses c
  workers.displays = {named(1, a), named(2, b), named(3, c)};
  Reset();
  logic.OnDisplayChange();
  EXPECT_EQ(DisplayId(), 3);
  EXPECT_EQ(Calls(), (CallList{"StartScreen 3", "Keyframe", "SendInfo"}));
}

TEST_F(WindowLogicTest, SendSoundCheckBox) {
  logic.OnSendSoundChanged(false);
  EXPECT_FALSE(sendSound.load());
  logic.OnSendSoundChanged(true);
  EXPECT_TRUE(sendSound.load());
  EXPECT_EQ(Calls(), (CallList{"SourceSendSound 0", "SourceSendSound 1"}));  // no phone: no capture to stop
}

TEST_F(WindowLogicTest, ShutdownOrder) {
  LogCapture log("shutdown-order");
  logic.StartSources();
  logic.OnLinkState(true);
  Reset();
  logic.OnClose();
  EXPECT_EQ(Calls(), (CallList{"KillTimer 1", "UnregisterHotkey", "StopSource", "StopSound", "StopLink",
                               "StopEncoder", "DisplayOn 0", "Destroy"}));
  EXPECT_FALSE(logic.SoundRunning());
  EXPECT_EQ(log.Lines("closing"), 1);
}

TEST_F(WindowLogicTest, ShutdownInPatternModeLeavesSoundAlone) {
  SetPattern(true);
  logic.StartSources();
  logic.OnLinkState(true);
  Reset();
  logic.OnClose();
  EXPECT_EQ(record.Count("StopSound"), 0);
  EXPECT_EQ(Calls().back(), "Destroy");
}

// The line under the footer is not redrawn with the meters; a PC that moves to another
// network gets its new address shown by the next tick.
TEST_F(WindowLogicTest, ANewAddressRepaintsTheWindowAtTheNextTick) {
  workers.address = {true, false, 52790, false, 52790, {"192.168.1.5"}};
  logic.OnTimer(TIMER_METERS);
  const int shown = host.invalidatedAll;
  logic.OnTimer(TIMER_METERS);
  EXPECT_EQ(host.invalidatedAll, shown);
  workers.address.addresses = {"10.0.0.7"};
  logic.OnTimer(TIMER_METERS);
  EXPECT_EQ(host.invalidatedAll, shown + 1);
  EXPECT_EQ(logic.ReadPicture().addressLine.text, u"A phone can also connect to 10.0.0.7, port 52790");
}

// The meter tick redraws its areas only when what they show changed: while a level falls to the
// floor, and once when a text changes; a silent meter beside still texts redraws nothing.
TEST_F(WindowLogicTest, MeterTickRedrawsOnlyWhatChanged) {
  {
    std::lock_guard<std::mutex> guard(meters.lock);
    meters.peakLeft = 0.5f;
  }
  auto ticks = [&](int n) {
    Reset();
    for (int i = 0; i < n; ++i) logic.OnTimer(TIMER_METERS);
    return record.Count("InvalidateMeters");
  };
  // -6 dB falls by about 2 dB a tick: each of the first ten draws a shorter fill.
  EXPECT_EQ(ticks(10), 10);
  // Below -60 dB within twenty more; from then on the track stays empty.
  EXPECT_LT(ticks(20), 20);
  EXPECT_EQ(ticks(50), 0);

  workers.sourceName = u"GDI";  // the footer names the capture path
  EXPECT_EQ(ticks(5), 1);
  {
    std::lock_guard<std::mutex> guard(meters.lock);
    meters.peakRight = 1.0f;
  }
  EXPECT_EQ(ticks(1), 1);
}

TEST_F(WindowLogicTest, TimersForMetersQuitAndStats) {
  LogCapture log("stats-timer");
  {
    std::lock_guard<std::mutex> guard(meters.lock);
    meters.peakLeft = 0.5f;
  }
  logic.OnTimer(TIMER_METERS);
  logic.OnTimer(TIMER_QUIT);
  logic.OnTimer(99);
  EXPECT_EQ(Calls(), (CallList{"InvalidateMeters", "PostClose"}));
  EXPECT_FLOAT_EQ(meters.shownLeft, 0.5f);

  logic.OnLinkState(true);
  workers.encodedCount = 42;
  workers.encoderStatus = u"x264 (software)";
  workers.sourceName = u"pattern";
  stats.sent = 40;
  stats.skipped = 2;
  stats.audioPackets = 1234567890123LL;
  workers.pictureBitRate = 2473500;
  workers.linkLoad.queueAge = 0.1234;
  logic.OnTimer(TIMER_STATS);
  EXPECT_EQ(log.Lines("stats: phone=1 videoOut=42 sent=40 skipped=2 audioPackets=1234567890123 target=2.5Mbit/s "
                      "queueAge=0.123 encoder=x264 (software) source=pattern"),
            1);
}

}  // namespace

namespace {

// A paint reads the phone, the pattern flag, the workers' texts and the meters together.
TEST_F(WindowLogicTest, PictureJoinsThePhoneThePatternAndTheWorkersTexts) {
  workers.listening = true;
  workers.announceStatus = 9002;  // the announcement failed
  workers.soundStatus = "No sound device";
  workers.announcedName = u"STUDIO";
  workers.encoderStatus = u"H.264";
  workers.sourceName = u"GDI";
  {
    std::lock_guard<std::mutex> guard(meters.lock);
    meters.shownLeft = 0.25f;
    meters.shownRight = 0.75f;
  }
  WindowPicture picture = logic.ReadPicture();
  EXPECT_EQ(picture.statusLine.colour, kAlertColour);
  EXPECT_EQ(ToUtf8(picture.secondLine.text), "No sound device");
  EXPECT_FLOAT_EQ(picture.meterLeft, 0.25f);
  EXPECT_FLOAT_EQ(picture.meterRight, 0.75f);
  EXPECT_NE(ToUtf8(picture.footer).find("1.0.0 \xc2\xb7 H.264 \xc2\xb7 GDI"), std::string::npos);

  EXPECT_EQ(ToUtf8(picture.hotkeyHint), "Hotkey from any app (your DAW can stay in front): Ctrl + Alt + R");

  // Another program holds the hotkey: the hint says so instead of promising it.
  logic.SetHotkeyRegistered(false);
  EXPECT_EQ(ToUtf8(logic.ReadPicture().hotkeyHint), "No hotkey: another app holds Ctrl + Alt + R. Use this button.");

  logic.OnLinkState(true);
  SetPattern(true);
  picture = logic.ReadPicture();
  EXPECT_EQ(ToUtf8(picture.statusLine.text), "Phone connected");
  EXPECT_EQ(ToUtf8(picture.secondLine.text), "This PC appears as \xe2\x80\x9cSTUDIO\xe2\x80\x9d in TESSIVO.");

  // The status line says what the link does to the picture, at the rate the link allows.
  workers.pictureVerdict = LinkVerdict::kLimitsPicture;
  workers.pictureBitRate = 3960000;
  picture = logic.ReadPicture();
  EXPECT_EQ(ToUtf8(picture.statusLine.text), "Phone connected. Slow Wi-Fi: the picture is sent at 4 Mbit/s.");
  EXPECT_EQ(picture.statusLine.colour, kAccentColour);
  workers.pictureVerdict = LinkVerdict::kCannotCarrySound;
  EXPECT_EQ(logic.ReadPicture().statusLine.colour, kAlertColour);
}

}  // namespace

namespace {

// A long silence shows on the sound line while the sound is sent; a sound problem, a source
// problem and the pattern come first, and with the sound unticked nobody expects any.
TEST_F(WindowLogicTest, LongSilenceShowsOnTheSoundLineOnlyWhileSoundIsSent) {
  const std::string silence = "No sound for 30 s.";
  const std::string named = "This PC appears as \xe2\x80\x9cPC\xe2\x80\x9d in TESSIVO.";
  struct Case {
    const char* what;
    bool send;
    const char* soundStatus;
    const char* sourceProblem;
    bool pattern;
    std::string line;
  };
  const Case cases[] = {
      {"sent and silent", true, "", "", false, silence},
      {"not sent", false, "", "", false, named},
      {"a sound problem first", true, "Could not hear this PC's sound output", "", false,
       "Could not hear this PC's sound output"},
      {"a source problem first", true, "", "Screen capture is blocked", false, "Screen capture is blocked"},
      {"the pattern has no sound capture", true, "", "", true, named},
  };
  for (const Case& c : cases) {
    workers.silenceNotice = silence;
    workers.soundStatus = c.soundStatus;
    workers.sourceProblem = c.sourceProblem;
    sendSound.store(c.send);
    SetPattern(c.pattern);
    EXPECT_EQ(ToUtf8(logic.ReadPicture().secondLine.text), c.line) << c.what;
  }
}

}  // namespace

namespace {

// A Public network is said on the second line from the start until the first phone comes
// through it, looked at again every two seconds meanwhile (so making it Private clears the
// line), and never after a phone has connected.
TEST_F(WindowLogicTest, PublicNetworkIsSaidUntilAPhoneHasComeThrough) {
  const std::string notice = "Public network: Windows keeps phones out. Make it Private.";
  const int ticksPerCheck = kNetworkCheckPeriodMs / kMeterPeriodMs;
  workers.publicNetwork = true;
  logic.StartSources();
  EXPECT_EQ(ToUtf8(logic.ReadPicture().secondLine.text), notice);

  workers.publicNetwork = false;  // made Private in the settings
  for (int i = 0; i < ticksPerCheck - 1; ++i) logic.OnTimer(TIMER_METERS);
  EXPECT_EQ(ToUtf8(logic.ReadPicture().secondLine.text), notice);
  logic.OnTimer(TIMER_METERS);
  EXPECT_NE(ToUtf8(logic.ReadPicture().secondLine.text), notice);

  workers.publicNetwork = true;
  for (int i = 0; i < ticksPerCheck; ++i) logic.OnTimer(TIMER_METERS);
  EXPECT_EQ(ToUtf8(logic.ReadPicture().secondLine.text), notice);

  logic.OnLinkState(true);
  logic.OnLinkState(false);
  const int checks = workers.networkChecks;
  for (int i = 0; i < 3 * ticksPerCheck; ++i) logic.OnTimer(TIMER_METERS);
  EXPECT_EQ(workers.networkChecks, checks);
  EXPECT_NE(ToUtf8(logic.ReadPicture().secondLine.text), notice);
}

}  // namespace
