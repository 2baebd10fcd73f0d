// The process-wide objects at the end of a run: with the test pattern feeding the encoder,
// whose thread calls the packetizers, the process must end without any thread running
// inside a destroyed object. Each case runs in a child process that really exits (under the
// sanitizers, a thread touching a destroyed object fails the child).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "program/startup_options.h"
#include "program/worker_wiring.h"

namespace {

// Wired as start-up wires them, the pattern running and the encoder thread at work (it
// encodes, or on a system without an H.264 encoder has said so).
void StartPatternAndWaitForTheEncoder() {
  StartupOptions options;
  options.testPattern = true;
  options.allowHardwareEncoder = false;
  WireWorkers(options, LinkToWindow{});
  WindowWorkers& workers = ProcessWorkers();
  workers.StartPattern();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (workers.EncodedCount() < 3 && workers.EncoderStatus() != u"no H.264 encoder") {
    if (std::chrono::steady_clock::now() >= deadline) std::_Exit(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A run that ends without the window's close: the objects' own destructor must stop the
// threads first, whatever order the members are declared in.
void ExitWhileWorkersRun() {
  StartPatternAndWaitForTheEncoder();
  std::exit(0);
}

// The usual end: the window's close stopped the workers, main ends the objects and returns.
void EndAfterTheWindowsClose() {
  StartPatternAndWaitForTheEncoder();
  WindowWorkers& workers = ProcessWorkers();
  workers.StopSource();
  workers.StopLink();
  workers.StopEncoder();
  EndWorkers(0);
  std::exit(0);
}

TEST(WorkerWiringDeathTest, ExitWhileWorkersRunStopsThemFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWhileWorkersRun(), ::testing::ExitedWithCode(0), "");
}

TEST(WorkerWiringDeathTest, EndAfterTheWindowsCloseIsClean) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EndAfterTheWindowsClose(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
