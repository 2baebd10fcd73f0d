#include <gtest/gtest.h>

#include <atomic>

#include "tests/window/window_fakes.h"
#include "window/front_end_keys.h"

namespace {

// D: not a key but the phone's {"cmd":"display","id":1}, which turns the pattern off.
constexpr char kPhoneDisplayCommand = 'D';

struct KeyCase {
  const char* keys;  // pressed in order, after the sources started on display 1
  std::vector<std::string> calls;
};

class FrontEndKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FrontEndKeys, ActLikeTheWindowsControls) {
  CallRecord record;
  FakeHost host(record);
  FakeWorkers workers(record);
  DisplayInfo a, b;
  a.id = 1;
  a.name = "Main display";
  b.id = 2;
  b.name = "Display 2";
  workers.displays = {a, b};
  SourceSettings settings;
  LevelMeters meters;
  LinkStats stats;
  std::atomic<bool> sendSound{true};
  MainWindowLogic logic(host, workers, settings, meters, stats, sendSound);
  logic.StartSources();
  logic.OnLinkState(true);  // keys act as the window's controls do with a phone watching
  record.calls.clear();

  for (const char* k = GetParam().keys; *k; ++k) {
    if (*k == kPhoneDisplayCommand) {
      logic.OnLinkCommand("{\"cmd\":\"display\",\"id\":1}");
    } else {
      HandleFrontEndKey(*k, logic, host);
    }
  }
  EXPECT_EQ(record.calls, GetParam().calls) << GetParam().keys;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FrontEndKeys,
    ::testing::Values(
        KeyCase{"\n", {"ToggleRecord"}},
        KeyCase{"p", {"PatternChecked 1", "PickerEnabled 0", "StopSound", "StartPattern", "Keyframe", "SendInfo"}},
        KeyCase{"pp",
                {"PatternChecked 1", "PickerEnabled 0", "StopSound", "StartPattern", "Keyframe", "SendInfo",
                 "PatternChecked 0", "PickerEnabled 1", "StartScreen 1", "StartSound", "Keyframe", "SendInfo"}},
        KeyCase{"ss", {"SourceSendSound 0", "StopSound", "SourceSendSound 1", "StartSound"}},
        KeyCase{"2", {"DisplayChosen", "StartScreen 2", "Keyframe", "SendInfo"}},
        KeyCase{"3x0", {}},  // no display 3; other keys mean nothing
        KeyCase{"p2", {"PatternChecked 1", "PickerEnabled 0", "StopSound", "StartPattern", "Keyframe", "SendInfo"}},
        // After the phone turned the pattern off, p turns it on again and 2 picks a display.
        KeyCase{"pDp",
                {"PatternChecked 1", "PickerEnabled 0", "StopSound", "StartPattern", "Keyframe", "SendInfo",
                 "PatternChecked 0", "PickerEnabled 1", "StartScreen 1", "StartSound", "Keyframe", "SendInfo",
                 "PatternChecked 1", "PickerEnabled 0", "StopSound", "StartPattern", "Keyframe", "SendInfo"}},
        KeyCase{"pD2",
                {"PatternChecked 1", "PickerEnabled 0", "StopSound", "StartPattern", "Keyframe", "SendInfo",
                 "PatternChecked 0", "PickerEnabled 1", "StartScreen 1", "StartSound", "Keyframe", "SendInfo",
                 "DisplayChosen", "StartScreen 2", "Keyframe", "SendInfo"}}));

TEST(FrontEndKeysHotkey, SendsToggleRecord) {
  CallRecord record;
  FakeHost host(record);
  FakeWorkers workers(record);
  SourceSettings settings;
  LevelMeters meters;
  LinkStats stats;
  std::atomic<bool> sendSound{true};
  MainWindowLogic logic(host, workers, settings, meters, stats, sendSound);
  HandleFrontEndKey(kHotkeyKeyValue, logic, host);
  EXPECT_EQ(record.calls, std::vector<std::string>{"ToggleRecord"});
}

}  // namespace
