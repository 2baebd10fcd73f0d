// Timer, hotkey and control ids of the main window, shared by the Windows window procedure
// and the Linux front-end.
#pragma once

constexpr int TIMER_METERS = 1;
constexpr int TIMER_TAKE_START = 2;
constexpr int TIMER_TAKE_STOP = 3;
constexpr int TIMER_QUIT = 4;
constexpr int TIMER_STATS = 5;

constexpr int kMeterPeriodMs = 50;
constexpr int kStatsPeriodMs = 1000;

constexpr int HOTKEY_TAKE = 1;

constexpr int IDC_DISPLAY_PICKER = 100;
constexpr int IDC_SEND_SOUND = 101;
constexpr int IDC_TEST_PATTERN = 102;
constexpr int IDC_TAKE_BUTTON = 103;
