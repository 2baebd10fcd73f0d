// The fixture of the link server's tests: a server on loopback with its callbacks recorded
// and its log in a file of the test's own, and the helpers those tests share.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "link/link_server.h"
#include "link/packet.h"
#include "link/video_packetizer.h"
#include "tests/link/link_events.h"

namespace link_test {

using std::chrono::milliseconds;

inline constexpr size_t kMegabyte = 1024 * 1024;
inline const std::string kInfo = "{\"name\":\"TEST\"}";

// A non-droppable frame of about size bytes, its timestamp telling which one it is.
inline std::vector<uint8_t> BigKeyframe(double timestamp, size_t size = kMegabyte) {
  return BuildVideoFramePacket(true, timestamp, std::vector<uint8_t>(size, 0x5A));
}

inline bool WaitUntil(const std::function<bool()>& condition, milliseconds limit = milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// The server with the clock replies it queues counted, so that a test can wait for the
// answer to a ping without reading the queue's size, which a writer that is still moving
// changes at the same time.
class WatchedLinkServer : public LinkServer {
 public:
  void EnqueueControl(std::vector<uint8_t> packet, bool atFront) override {
    const bool reply = !packet.empty() && packet[0] == static_cast<uint8_t>(PacketType::ClockReply);
    LinkServer::EnqueueControl(std::move(packet), atFront);
    if (reply) ++clockReplies;
  }
  std::atomic<int> clockReplies{0};
};

class LinkServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    logPath_ = std::filesystem::temp_directory_path() / ("qv_link_server_" + name + ".log");
    LogOpen(ToWide(logPath_.string()));
    events.Attach(server);
    server.infoProvider = [] { return kInfo; };
  }
  void TearDown() override {
    server.Stop();
    EXPECT_TRUE(server.WaitForThreads(milliseconds(5000)));
    LogOpen(u"");
    std::error_code ignored;
    std::filesystem::remove(logPath_, ignored);
  }

  std::string LogText() const {
    std::ifstream file(logPath_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Lines are written after the state change they follow, so they may come a moment later.
  bool WaitForLog(const std::string& text) {
    return WaitUntil([&] { return LogText().find(text) != std::string::npos; });
  }

  void StartLoopback() { ASSERT_TRUE(server.Start(0, true, false)); }

  // The writer is blocked on a phone that does not read once the queue stops shrinking.
  void WaitForStalledWriter() {
    uint64_t last = server.QueuedBytes();
    int stableRounds = 0;
    ASSERT_TRUE(WaitUntil([&] {
      const uint64_t now = server.QueuedBytes();
      stableRounds = now == last ? stableRounds + 1 : 0;
      last = now;
      return stableRounds >= 40;  // 200 ms without change
    }));
  }

  // count keyframes of a megabyte, stamped 0 to count - 1, for a phone that does not read:
  // returns once the writer is held.
  void StallBehindKeyframes(int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(server.Enqueue(BigKeyframe(i), false));
    WaitForStalledWriter();
  }

  // A keyframe captured now that waits on a phone that does not read, whose whole size is
  // well under the limit in bytes: more than the system's buffers hold on either end (Wine
  // keeps a whole MiB). Returns once the writer is held and the keyframe has waited longer
  // than the limit in time; whileFresh runs right after it is queued.
  void StallOnAKeyframe(const std::function<void()>& whileFresh = {}) {
    const double captured = MonotonicSeconds();
    ASSERT_TRUE(server.EnqueueVideoFrame({}, BigKeyframe(captured, 1450000), true));
    if (whileFresh) whileFresh();
    WaitForStalledWriter();
    while (MonotonicSeconds() - captured <= LinkServer::kDroppableAge + 0.05) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_GT(server.QueuedBytes(), 0u);
    ASSERT_LE(server.QueuedBytes(), LinkServer::kDroppableLimit);
  }

  std::filesystem::path logPath_;
  LinkEvents events;
  WatchedLinkServer server;  // after events: it goes first, while the callbacks' target lives
};

}  // namespace link_test
