#include "window/front_end_keys.h"

#include "base/log.h"

void HandleFrontEndKey(int64_t key, MainWindowLogic& logic, WindowHost& host) {
  if (key == '\n' || key == '\r' || key == kHotkeyKeyValue) {
    logic.SendToggleRecord();
  } else if (key == 'p' || key == 'P') {
    const bool pattern = !logic.TestPattern();
    host.SetPatternChecked(pattern);
    logic.OnTestPatternChanged(pattern);
  } else if (key == 's' || key == 'S') {
    const bool sound = !logic.SendSound();
    Log("window: sending this PC's sound %s", sound ? "on" : "off");
    logic.OnSendSoundChanged(sound);
  } else if (key >= '1' && key <= '9') {
    const int index = static_cast<int>(key - '1');
    if (logic.TestPattern()) {
      Log("window: the test pattern is on; press p for the screen first");
      return;
    }
    // Through the picker, as a click on its list would go.
    DisplayPicker& picker = host.Picker();
    if (index >= picker.Count()) {
      Log("window: there is no display %d", index + 1);
      return;
    }
    picker.Select(index);
    logic.OnPickerSelectionChanged();
  }
}
