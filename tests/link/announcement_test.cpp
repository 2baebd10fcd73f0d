// The announcement's names, log lines and announceStatus, over a scripted announcer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "link/announcer.h"
#include "link/link_server.h"
#include "tests/log_capture.h"

namespace {

struct Script {
  WideString host = u"DESK-7";
  AnnounceResult result{AnnounceResult::Pending, 9506};
  // Filled by the fake.
  int registers = 0;
  int withdrawals = 0;
  ServiceAnnouncement service;
  std::function<void(uint32_t)> completed;
};

class ScriptedAnnouncer : public Announcer {
 public:
  explicit ScriptedAnnouncer(Script& script) : script_(script) {}
  WideString HostName() override { return script_.host; }
  AnnounceResult Register(const ServiceAnnouncement& service, std::function<void(uint32_t)> completed) override {
    ++script_.registers;
    script_.service = service;
    script_.completed = std::move(completed);
    return script_.result;
  }
  void Withdraw() override { ++script_.withdrawals; }

 private:
  Script& script_;
};

class AnnouncementTest : public ::testing::Test {
 protected:
  void Start(bool loopbackOnly, bool advertise) {
    server.announcer = std::make_unique<ScriptedAnnouncer>(script);
    ASSERT_TRUE(server.Start(0, loopbackOnly, advertise));
  }
  void TearDown() override {
    server.Stop();
    EXPECT_TRUE(server.WaitForThreads(std::chrono::milliseconds(5000)));
  }
  std::string Port() const { return std::to_string(server.port); }

  LogCapture log{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  Script script;
  LinkServer server;
};

TEST_F(AnnouncementTest, PendingThenCompletedOnAnotherThread) {
  server.announcedName = u"Studio PC";
  Start(true, true);
  ASSERT_EQ(script.registers, 1);
  EXPECT_EQ(script.service.instanceName, u"Studio PC._qvorex._tcp.local");
  EXPECT_EQ(script.service.hostName, u"DESK-7.local");
  EXPECT_EQ(script.service.port, server.port);
  EXPECT_EQ(
      log.Lines("DNS-SD register Studio PC._qvorex._tcp.local -> DESK-7.local:" + Port() + " (loopback test): 9506"),
      1);
  EXPECT_EQ(server.announceStatus.load(), -1);  // pending
  EXPECT_EQ(server.StatusText(), "Ready");

  std::thread system([&] { script.completed(0); });
  system.join();
  EXPECT_EQ(server.announceStatus.load(), 0);
  EXPECT_EQ(log.Lines("DNS-SD register callback: status=0"), 1);

  server.Stop();
  EXPECT_EQ(script.withdrawals, 1);
}

TEST_F(AnnouncementTest, FailuresShowInStatusAndText) {
  struct Case {
    AnnounceResult result;
    int32_t status;
    const char* statusText;
    const char* logLine;
  };
  const char* refusedText = "Network: this PC could not announce itself (Windows 10 1809 or newer is needed)";
  const Case cases[] = {
      {{AnnounceResult::NotConstructed, 0}, 1, "Network: could not advertise", "DnsServiceConstructInstance failed"},
      {{AnnounceResult::Refused, 1460}, 1460, refusedText, "(network): 1460"},
      // A refusal without a code must not read as success.
      {{AnnounceResult::Refused, 0}, 1, refusedText, "(network): 0"},
      {{AnnounceResult::Unavailable, 127}, 127, refusedText, "(network): 127"},
  };
  for (const Case& c : cases) {
    LinkServer each;
    Script local;
    local.result = c.result;
    each.announcer = std::make_unique<ScriptedAnnouncer>(local);
    ASSERT_TRUE(each.Start(0, false, false));
    EXPECT_EQ(each.announceStatus.load(), c.status) << AnnounceResultName(c.result.kind);
    EXPECT_EQ(each.StatusText(), c.statusText);
    EXPECT_NE(log.Text().find(c.logLine), std::string::npos) << c.logLine;
    each.Stop();
    EXPECT_TRUE(each.WaitForThreads(std::chrono::milliseconds(5000)));
  }
}

TEST_F(AnnouncementTest, UnreadableHostBecomesLocalhost) {
  script.host.clear();
  Start(false, false);
  EXPECT_EQ(script.service.hostName, u"localhost.local");
}

TEST_F(AnnouncementTest, LoopbackWithoutAdvertiseAnnouncesNothing) {
  Start(true, false);
  EXPECT_EQ(script.registers, 0);
  EXPECT_EQ(server.announceStatus.load(), 0);
}

}  // namespace
