// The display keeper of Windows: SetThreadExecutionState on the window's thread. Tests hand
// in a double of the function.
#pragma once

#include <windows.h>

#include <memory>

#include "window/display_keeper.h"

using SetExecutionStateFunction = EXECUTION_STATE(WINAPI*)(EXECUTION_STATE);

// "Multimedia applications, such as video players and presentation applications, must use
// ES_DISPLAY_REQUIRED when they display video for long periods of time without user input";
// with ES_CONTINUOUS the state "should remain in effect until the next call that uses
// ES_CONTINUOUS and one of the other state flags is cleared" (SetThreadExecutionState).
constexpr EXECUTION_STATE kDisplayKeptOn = ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;
constexpr EXECUTION_STATE kDisplayReleased = ES_CONTINUOUS;

std::unique_ptr<DisplayKeeper> CreateExecutionStateKeeper(SetExecutionStateFunction setState);
