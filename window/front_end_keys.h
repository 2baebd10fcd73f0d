// The Linux front-end's keys, the terminal's counterpart of the window's controls: Enter
// (or the global hotkey) asks the phone to start or stop its take, 'p' flips the test
// pattern, 's' flips sending sound, 1-9 choose a display.
#pragma once

#include <cstdint>

#include "window/window_logic.h"

// The key value the hotkey thread posts; terminal keys are their byte value.
constexpr int64_t kHotkeyKeyValue = 0x10000;

// The check states the keys flip are the window logic's own, which the phone's "display"
// command changes too.
void HandleFrontEndKey(int64_t key, MainWindowLogic& logic, WindowHost& host);
