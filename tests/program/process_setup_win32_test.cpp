// The Windows set-up steps that depend on the build: the capture exclusion by build number
// (Wine's own SetWindowDisplayAffinity, a stub that fails, shows whether it was called), the
// timer-resolution opt-out over scripted and Wine's own SetProcessInformation, and the build
// read from Wine's ntdll.
#include <gtest/gtest.h>

#include <string>

#include "program/process_setup_win32.h"
#include "tests/log_capture.h"

namespace {

class ProcessSetupTest : public ::testing::Test {
 protected:
  LogCapture log{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

uint32_t presentedBuild = 0;
uint32_t PresentedBuild() { return presentedBuild; }

TEST_F(ProcessSetupTest, CaptureExclusionIsLeftOffBeforeBuild19041) {
  HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  struct Case {
    uint32_t build;
    bool called;  // Wine's stub refuses it, so a call shows as "not available"
  };
  // 1809 and 1909 black the window out; 2004 on excludes it; an unreadable build is tried.
  for (const Case c : {Case{17763, false}, Case{18363, false}, Case{19041, true}, Case{22631, true}, Case{0, true}}) {
    const std::string before = log.Text();
    presentedBuild = c.build;
    EXPECT_FALSE(ExcludeFromCapture(window, PresentedBuild)) << c.build;
    const std::string lines = log.Text().substr(before.size());
    EXPECT_EQ(Count(lines, "window: exclude-from-capture not available"), c.called ? 1 : 0) << c.build;
    EXPECT_EQ(Count(lines, "window: exclude-from-capture left off on Windows build " + std::to_string(c.build) +
                               " (before 19041 it shows the window as a black box)"),
              c.called ? 0 : 1)
        << c.build;
    EXPECT_EQ(Count(lines, "\n"), 1) << c.build;  // one line either way
  }
  DestroyWindow(window);
}

TEST_F(ProcessSetupTest, BuildIsReadFromNtdll) {
  // The prefix reports Windows 10, whatever version this test's own (absent) manifest asks.
  EXPECT_GE(ReadWindowsBuild(), 10240u);
}

struct Recorded {
  int calls = 0;
  HANDLE process = nullptr;
  PROCESS_INFORMATION_CLASS kind = ProcessMemoryPriority;
  PROCESS_POWER_THROTTLING_STATE state{};
  DWORD size = 0;
  BOOL result = TRUE;
  DWORD error = 0;
};
Recorded recorded;

BOOL WINAPI ScriptedSetProcessInformation(HANDLE process, PROCESS_INFORMATION_CLASS kind, LPVOID data, DWORD size) {
  ++recorded.calls;
  recorded.process = process;
  recorded.kind = kind;
  recorded.size = size;
  if (data && size == sizeof recorded.state) recorded.state = *static_cast<PROCESS_POWER_THROTTLING_STATE*>(data);
  // A Windows 10 before 1709 knows the function but not the class: FALSE, with its error.
  if (!recorded.result) SetLastError(recorded.error);
  return recorded.result;
}

TEST_F(ProcessSetupTest, TimerResolutionOptOutAsksForItAndSaysWhenItCannot) {
  recorded = Recorded();
  EXPECT_TRUE(KeepTimerResolution(ScriptedSetProcessInformation));
  EXPECT_EQ(recorded.calls, 1);
  EXPECT_EQ(recorded.process, GetCurrentProcess());
  EXPECT_EQ(recorded.kind, ProcessPowerThrottling);
  EXPECT_EQ(recorded.size, sizeof(PROCESS_POWER_THROTTLING_STATE));
  EXPECT_EQ(recorded.state.Version, 1u);      // PROCESS_POWER_THROTTLING_CURRENT_VERSION
  EXPECT_EQ(recorded.state.ControlMask, 4u);  // PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION
  EXPECT_EQ(recorded.state.StateMask, 0u);    // off: always honour the resolution asked for
  EXPECT_EQ(Count(log.Text(), "timer:"), 0);

  recorded = Recorded();
  recorded.result = FALSE;
  recorded.error = ERROR_INVALID_PARAMETER;
  EXPECT_FALSE(KeepTimerResolution(ScriptedSetProcessInformation));
  EXPECT_EQ(Count(log.Text(), "timer: keeping the timer resolution of a hidden window failed (error 87)"), 1);

  EXPECT_FALSE(KeepTimerResolution(nullptr));
  EXPECT_EQ(Count(log.Text(), "timer: this Windows has no SetProcessInformation"), 1);
  EXPECT_EQ(Count(log.Text(), "timer:"), 2);
}

// The execution-speed opt-out is a call of its own, so that a Windows that refuses the
// timer's bit still takes it.
TEST_F(ProcessSetupTest, ExecutionSpeedOptOutIsACallOfItsOwn) {
  recorded = Recorded();
  EXPECT_TRUE(KeepExecutionSpeed(ScriptedSetProcessInformation));
  EXPECT_EQ(recorded.calls, 1);
  EXPECT_EQ(recorded.process, GetCurrentProcess());
  EXPECT_EQ(recorded.kind, ProcessPowerThrottling);
  EXPECT_EQ(recorded.state.Version, 1u);      // PROCESS_POWER_THROTTLING_CURRENT_VERSION
  EXPECT_EQ(recorded.state.ControlMask, 1u);  // PROCESS_POWER_THROTTLING_EXECUTION_SPEED alone
  EXPECT_EQ(recorded.state.StateMask, 0u);    // off: no throttling of its speed
  EXPECT_EQ(Count(log.Text(), "power:"), 0);

  recorded = Recorded();
  recorded.result = FALSE;
  recorded.error = ERROR_INVALID_PARAMETER;
  EXPECT_FALSE(KeepExecutionSpeed(ScriptedSetProcessInformation));
  EXPECT_EQ(Count(log.Text(), "power: keeping full speed behind other windows failed (error 87)"), 1);
  EXPECT_FALSE(KeepExecutionSpeed(nullptr));
  EXPECT_EQ(Count(log.Text(), "power:"), 1);
}

// Wine's kernel32 has the function; whatever it answers, the program says so in one line at
// most and goes on.
TEST_F(ProcessSetupTest, TimerResolutionOptOutWithTheSystemsOwnFunction) {
  const SetProcessInformationFunction real = LookUpSetProcessInformation();
  ASSERT_NE(real, nullptr);
  const bool kept = KeepTimerResolution(real);
  EXPECT_EQ(Count(log.Text(), "timer:"), kept ? 0 : 1);
  if (!kept) {
    EXPECT_EQ(Count(log.Text(), "timer: keeping the timer resolution of a hidden window failed (error "), 1);
  }
}

}  // namespace
