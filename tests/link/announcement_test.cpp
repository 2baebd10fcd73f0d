// The announcement's names, log lines and announceStatus, over a scripted announcer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/announcer.h"
#include "link/link_server.h"
#include "link/packet.h"
#include "tests/link/loopback_client.h"
#include "tests/log_capture.h"

namespace {

struct Script {
  WideString host = u"DESK-7";
  AnnounceResult result{AnnounceResult::Pending, 9506};
  // Filled by the fake.
  int registers = 0;
  int withdrawals = 0;
  ServiceAnnouncement service;
  std::function<void(uint32_t, const WideString&)> completed;
};

class ScriptedAnnouncer : public Announcer {
 public:
  explicit ScriptedAnnouncer(Script& script) : script_(script) {}
  WideString HostName() override { return script_.host; }
  AnnounceResult Register(const ServiceAnnouncement& service,
                          std::function<void(uint32_t, const WideString&)> completed) override {
    ++script_.registers;
    script_.service = service;
    script_.completed = std::move(completed);
    return script_.result;
  }
  void Withdraw() override { ++script_.withdrawals; }
  std::string FailureReason(AnnounceResult::Kind kind, uint32_t code) override {
    return std::string(AnnounceResultName(kind)) + " " + std::to_string(code);
  }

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
  EXPECT_EQ(log.Lines("DNS-SD: announcing Studio PC._qvorex._tcp.local at DESK-7.local port " + Port() +
                      " (loopback only, for tests)"),
            1);
  EXPECT_EQ(server.announceStatus.load(), -1);  // pending
  EXPECT_EQ(server.StatusText(), "Ready");

  std::thread system([&] { script.completed(0, {}); });
  system.join();
  EXPECT_EQ(server.announceStatus.load(), 0);
  EXPECT_EQ(log.Lines("DNS-SD: announced; phones on this network list this PC"), 1);

  server.Stop();
  EXPECT_EQ(script.withdrawals, 1);
}

TEST_F(AnnouncementTest, FailuresShowInStatusAndText) {
  struct Case {
    AnnounceResult result;
    int32_t status;
    const char* statusText;
    const char* reason;
    const char* logLine;
  };
  // The reason is the announcer's: only a missing DNS-SD service speaks of the Windows version.
  const Case cases[] = {
      {{AnnounceResult::NotConstructed, 0},
       1,
       "Network: could not advertise",
       "the service record could not be built",
       "DNS-SD: the service record could not be built (DnsServiceConstructInstance failed)"},
      {{AnnounceResult::Refused, 1460},
       1460,
       "Network: this PC could not announce itself (refused 1460)",
       "refused 1460",
       "could not be announced: refused 1460 (code 1460)"},
      // A refusal without a code must not read as success.
      {{AnnounceResult::Refused, 0},
       1,
       "Network: this PC could not announce itself (refused 0)",
       "refused 0",
       "could not be announced: refused 0 (code 0)"},
      {{AnnounceResult::Unavailable, 127},
       127,
       "Network: this PC could not announce itself (no DNS-SD service 127)",
       "no DNS-SD service 127",
       "could not be announced: no DNS-SD service 127 (code 127)"},
  };
  for (const Case& c : cases) {
    LinkServer each;
    Script local;
    local.result = c.result;
    each.announcer = std::make_unique<ScriptedAnnouncer>(local);
    ASSERT_TRUE(each.Start(0, false, false));
    EXPECT_EQ(each.announceStatus.load(), c.status) << AnnounceResultName(c.result.kind);
    EXPECT_EQ(each.StatusText(), c.statusText);
    EXPECT_EQ(each.AnnounceReason(), c.reason);
    EXPECT_NE(log.Text().find(c.logLine), std::string::npos) << c.logLine;
    each.Stop();
    EXPECT_TRUE(each.WaitForThreads(std::chrono::milliseconds(5000)));
  }
}

// A registration that fails later says why; a later success (Avahi after a daemon restart)
// clears it.
TEST_F(AnnouncementTest, CompletionFailureGivesItsReasonAndSuccessClearsIt) {
  Start(false, false);
  std::thread([&] { script.completed(1460, {}); }).join();
  EXPECT_EQ(server.announceStatus.load(), 1460);
  EXPECT_EQ(server.AnnounceReason(), "refused 1460");
  std::thread([&] { script.completed(0, {}); }).join();
  EXPECT_EQ(server.announceStatus.load(), 0);
  EXPECT_EQ(server.AnnounceReason(), "");
}

// A label holds 63 bytes of UTF-8: a longer name is announced cut, and said so; the cut name
// is the one the window and Info show, as the phone lists it.
TEST_F(AnnouncementTest, LongNameIsAnnouncedCutToOneLabel) {
  const WideString longName = u"Studio " + WideString(30, u'\u00e9') + u"!";  // 7 + 60 + 1 bytes
  server.announcedName = longName;
  Start(false, false);
  const WideString announced = u"Studio " + WideString(28, u'\u00e9');  // 63 bytes
  EXPECT_EQ(script.service.name, announced);
  EXPECT_EQ(script.service.instanceName, announced + u"._qvorex._tcp.local");
  EXPECT_EQ(server.announcedName, longName);
  EXPECT_EQ(server.NetworkName(), announced);
  EXPECT_EQ(
      log.Lines("DNS-SD: the name \"" + ToUtf8(longName) +
                "\" is longer than the 63 bytes a network name may have; announcing \"" + ToUtf8(announced) + "\""),
      1);

  LinkServer fits;
  Script local;
  fits.announcedName = WideString(63, u'x');
  fits.announcer = std::make_unique<ScriptedAnnouncer>(local);
  ASSERT_TRUE(fits.Start(0, false, false));
  EXPECT_EQ(local.service.name, fits.announcedName);
  const std::string text = log.Text();
  EXPECT_EQ(text.find("is longer than", text.find("is longer than") + 1), std::string::npos);  // only the first
  fits.Stop();
  EXPECT_TRUE(fits.WaitForThreads(std::chrono::milliseconds(5000)));
}

// A rename by the DNS-SD service (another PC holds the name) makes the new name the one Info
// carries, and a phone already connected hears it at once; a report of the name it already
// has, or of a failure, sends nothing and changes nothing.
TEST_F(AnnouncementTest, RenameReachesInfoAndTheConnectedPhone) {
  server.announcedName = u"Twin PC";
  server.infoProvider = [this] { return ToUtf8(server.NetworkName()); };
  Start(true, true);
  EXPECT_EQ(server.NetworkName(), u"Twin PC");
  LoopbackClient phone(server.port);
  ASSERT_TRUE(phone.connected());
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  ASSERT_TRUE(phone.Read(type, payload));
  EXPECT_EQ(type, static_cast<uint8_t>(PacketType::Info));
  EXPECT_EQ(std::string(payload.begin(), payload.end()), "Twin PC");

  std::thread([&] { script.completed(0, u"Twin PC"); }).join();
  std::thread([&] { script.completed(1460, u"Elsewhere"); }).join();
  EXPECT_EQ(server.NetworkName(), u"Twin PC");
  std::thread([&] { script.completed(0, u"Twin PC #2"); }).join();
  EXPECT_EQ(server.NetworkName(), u"Twin PC #2");
  EXPECT_EQ(server.announcedName, u"Twin PC");
  // The next packet is the new Info: nothing went out for the reports before it.
  ASSERT_TRUE(phone.Read(type, payload));
  EXPECT_EQ(type, static_cast<uint8_t>(PacketType::Info));
  EXPECT_EQ(std::string(payload.begin(), payload.end()), "Twin PC #2");
  EXPECT_EQ(log.Lines("DNS-SD: the network knows this PC as \"Twin PC #2\""), 1);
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
