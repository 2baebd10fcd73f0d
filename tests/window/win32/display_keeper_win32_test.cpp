// The display keeper over a scripted SetThreadExecutionState, and over Wine's own.
#include <gtest/gtest.h>

#include <vector>

#include "tests/log_capture.h"
#include "window/win32/display_keeper_win32.h"

namespace {

// The scripted function keeps the thread's state as the system does ("If the function
// succeeds, the return value is the previous thread execution state. If the function fails,
// the return value is NULL"), and can be told to fail.
struct ScriptedState {
  std::vector<EXECUTION_STATE> calls;
  EXECUTION_STATE current = 0;
  bool fail = false;
};
ScriptedState g_state;

EXECUTION_STATE WINAPI ScriptedSetState(EXECUTION_STATE flags) {
  g_state.calls.push_back(flags);
  if (g_state.fail) return 0;
  const EXECUTION_STATE previous = g_state.current | ES_CONTINUOUS;  // never 0 on success
  g_state.current = flags;
  return previous;
}

TEST(DisplayKeeper, HoldsTheDisplayOnceAndReleasesItAgain) {
  LogCapture log("display-keeper");
  g_state = ScriptedState{};
  {
    std::unique_ptr<DisplayKeeper> keeper = CreateExecutionStateKeeper(ScriptedSetState);
    keeper->KeepDisplayOn(true);
    keeper->KeepDisplayOn(true);  // a second phone: held already
    keeper->KeepDisplayOn(false);
    keeper->KeepDisplayOn(false);
    EXPECT_EQ(g_state.calls, (std::vector<EXECUTION_STATE>{kDisplayKeptOn, kDisplayReleased}));

    // A refused request is asked again with the next phone, and logged.
    g_state.calls.clear();
    g_state.fail = true;
    keeper->KeepDisplayOn(true);
    g_state.fail = false;
    keeper->KeepDisplayOn(true);
    EXPECT_EQ(g_state.calls, (std::vector<EXECUTION_STATE>{kDisplayKeptOn, kDisplayKeptOn}));
    EXPECT_EQ(log.Lines("window: keeping on the display failed"), 1);
    g_state.calls.clear();
  }
  // A keeper that goes while holding lets go.
  EXPECT_EQ(g_state.calls, (std::vector<EXECUTION_STATE>{kDisplayReleased}));
}

// The system's own call: the state the keeper set is the one the thread then has (each probe
// sets the state it expects, so it changes nothing).
TEST(DisplayKeeper, SetsTheThreadsExecutionStateOfTheSystem) {
  std::unique_ptr<DisplayKeeper> keeper = CreateDisplayKeeper();
  keeper->KeepDisplayOn(true);
  EXPECT_EQ(SetThreadExecutionState(kDisplayKeptOn), kDisplayKeptOn);
  keeper->KeepDisplayOn(false);
  EXPECT_EQ(SetThreadExecutionState(kDisplayReleased), kDisplayReleased);
}

}  // namespace
