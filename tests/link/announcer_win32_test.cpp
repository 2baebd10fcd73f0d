// The Windows announcer: the real dnsapi.dll of the host (under Wine it lacks the DNS-SD
// functions, so the missing-API path runs for real), and scripted DNS-SD functions for the
// rest, driven through the link server as the program drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link/announcer_win32.h"
#include "link/link_server.h"
#include "tests/link/loopback_client.h"
#include "tests/log_capture.h"

namespace {

// What the scripted functions were given, and what they answer.
struct DnsScript {
  bool constructFails = false;
  DWORD registerResult = kDnsRequestPending;

  std::wstring instanceName, hostName;
  bool noAddresses = false;
  // The strings of the TXT record that Windows answers with for the properties given.
  std::vector<std::wstring> txtStrings;
  WORD port = 0, priority = 1, weight = 1;
  DNS_SERVICE_INSTANCE constructed{};
  DNS_SERVICE_REGISTER_REQUEST registered{};
  PDNS_SERVICE_REGISTER_REQUEST registeredAt = nullptr;
  PDNS_SERVICE_REGISTER_REQUEST deregisteredAt = nullptr;
  bool cancelHandleGiven = false;
  int constructs = 0, registers = 0, deregisters = 0;
  std::vector<PDNS_SERVICE_INSTANCE> freed;
};
DnsScript script;

PDNS_SERVICE_INSTANCE WINAPI ScriptedConstruct(PCWSTR service, PCWSTR host, PIP4_ADDRESS ip4, PIP6_ADDRESS ip6,
                                               WORD port, WORD priority, WORD weight, DWORD count, PCWSTR* keys,
                                               PCWSTR* values) {
  ++script.constructs;
  script.instanceName = service;
  script.hostName = host;
  script.noAddresses = !ip4 && !ip6;
  // Windows makes one TXT string of each property, key=value, and answers a TXT record of no
  // strings at all when it is given none (the record iPhones reject). One property with an
  // empty key and an empty value is answered with a single empty string: reported by
  // another program on this API, whose iPhone clients list the PC from then on.
  script.txtStrings.clear();
  for (DWORD i = 0; i < count && keys && values; ++i) {
    const std::wstring key = keys[i] ? keys[i] : L"", value = values[i] ? values[i] : L"";
    script.txtStrings.push_back(key.empty() && value.empty() ? std::wstring() : key + L"=" + value);
  }
  script.port = port;
  script.priority = priority;
  script.weight = weight;
  return script.constructFails ? nullptr : &script.constructed;
}
DWORD WINAPI ScriptedRegister(PDNS_SERVICE_REGISTER_REQUEST request, PDNS_SERVICE_CANCEL cancel) {
  ++script.registers;
  script.registered = *request;
  script.registeredAt = request;
  script.cancelHandleGiven = cancel != nullptr;
  return script.registerResult;
}
DWORD WINAPI ScriptedDeRegister(PDNS_SERVICE_REGISTER_REQUEST request, PDNS_SERVICE_CANCEL cancel) {
  ++script.deregisters;
  script.deregisteredAt = request;
  script.cancelHandleGiven = script.cancelHandleGiven || cancel != nullptr;
  return kDnsRequestPending;
}
VOID WINAPI ScriptedFree(PDNS_SERVICE_INSTANCE instance) { script.freed.push_back(instance); }

DnsServiceApi ScriptedApi() {
  DnsServiceApi api;
  api.constructInstance = ScriptedConstruct;
  api.registerService = ScriptedRegister;
  api.deregisterService = ScriptedDeRegister;
  api.freeInstance = ScriptedFree;
  return api;
}

// The completion as the system makes it: on a thread of its own, with the request's context
// and an instance of its own to free.
void CompleteOnSystemThread(const DNS_SERVICE_REGISTER_REQUEST& request, DWORD status,
                            PDNS_SERVICE_INSTANCE instance) {
  std::thread([&] { request.pRegisterCompletionCallback(status, request.pQueryContext, instance); }).join();
}

class AnnouncerWin32Test : public ::testing::Test {
 protected:
  void SetUp() override { script = DnsScript(); }
  void Start(std::unique_ptr<Announcer> announcer, bool loopbackOnly, bool advertise) {
    server.announcer = std::move(announcer);
    ASSERT_TRUE(server.Start(0, loopbackOnly, advertise));
  }
  void TearDown() override {
    server.Stop();
    EXPECT_TRUE(server.WaitForThreads(std::chrono::milliseconds(5000)));
  }
  static std::wstring ComputerDnsName() {
    wchar_t name[256] = {};
    DWORD size = 256;
    return GetComputerNameExW(ComputerNamePhysicalDnsHostname, name, &size) ? std::wstring(name, size) : L"localhost";
  }

  LogCapture log{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  LinkServer server;
};

// Under Wine (and Windows before 1809) the functions are missing: the program says so, shows
// a failed announcement and still serves a phone that connects by address.
TEST_F(AnnouncerWin32Test, MissingApiOfTheSystemFailsVisiblyAndTheLinkStillWorks) {
  const DnsServiceApi real = LoadDnsServiceApi();
  if (real.Complete()) GTEST_SKIP() << "this system has the DNS-SD API";
  EXPECT_NE(real.missingError, 0u);
  Start(CreateAnnouncer(), false, false);
  EXPECT_GT(server.announceStatus.load(), 0);
  EXPECT_EQ(server.StatusText(),
            "Network: this PC could not announce itself (Windows 10 version 1809 or newer is needed)");
  EXPECT_EQ(server.AnnounceReason(), "Windows 10 version 1809 or newer is needed");
  EXPECT_NE(log.Text().find("DNS-SD: this Windows has no DnsServiceRegister"), std::string::npos);
  EXPECT_NE(log.Text().find("could not be announced: Windows 10 version 1809 or newer is needed (code " +
                            std::to_string(server.announceStatus.load()) + ")"),
            std::string::npos);

  LoopbackClient phone(server.port);
  ASSERT_TRUE(phone.connected());
  for (int i = 0; i < 200 && !server.phoneConnected.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(server.phoneConnected.load());
  server.Stop();  // nothing was handed to the system, so nothing to deregister
}

TEST_F(AnnouncerWin32Test, RegistersThePendingRequestThenTheCompletionDecides) {
  struct Case {
    DWORD completion;
    int32_t status;
  };
  for (const Case c : {Case{0, 0}, Case{1460, 1460}}) {
    LinkServer each;
    script = DnsScript();
    each.announcedName = u"Studio PC";
    each.announcer = CreateDnsServiceAnnouncer(ScriptedApi());
    ASSERT_TRUE(each.Start(0, true, true));  // --loopback-port with --advertise

    ASSERT_EQ(script.registers, 1);
    EXPECT_EQ(script.instanceName, L"Studio PC._qvorex._tcp.local");
    EXPECT_EQ(script.hostName, ComputerDnsName() + L".local");
    EXPECT_EQ(script.port, each.port);
    EXPECT_TRUE(script.noAddresses);
    EXPECT_EQ(script.txtStrings, std::vector<std::wstring>{L""});  // one empty string, not none
    EXPECT_EQ(script.priority, 0);
    EXPECT_EQ(script.weight, 0);
    const DNS_SERVICE_REGISTER_REQUEST& r = script.registered;
    EXPECT_EQ(r.Version, 1u);
    EXPECT_EQ(r.InterfaceIndex, 0u);
    EXPECT_EQ(r.pServiceInstance, &script.constructed);
    EXPECT_NE(r.pRegisterCompletionCallback, nullptr);
    // The context is the record the request sits at the head of.
    EXPECT_EQ(r.pQueryContext, static_cast<void*>(script.registeredAt));
    EXPECT_EQ(r.hCredentials, nullptr);
    EXPECT_FALSE(r.unicastEnabled);
    EXPECT_FALSE(script.cancelHandleGiven);
    const std::string host = ToUtf8(WideString(reinterpret_cast<const char16_t*>(ComputerDnsName().c_str())));
    EXPECT_NE(log.Text().find("DNS-SD: announcing Studio PC._qvorex._tcp.local at " + host + ".local port " +
                              std::to_string(each.port) + " (loopback only, for tests)"),
              std::string::npos);
    EXPECT_EQ(each.announceStatus.load(), -1);

    DNS_SERVICE_INSTANCE systemCopy{};
    CompleteOnSystemThread(r, c.completion, &systemCopy);
    EXPECT_EQ(each.announceStatus.load(), c.status);
    const std::string completed =
        c.completion == 0
            ? std::string("DNS-SD: announced;")
            : "DNS-SD: the system refused the announcement: " + each.AnnounceReason() + " (status 1460)";
    EXPECT_NE(log.Text().find(completed), std::string::npos) << log.Text();
    ASSERT_EQ(script.freed.size(), 1u);
    EXPECT_EQ(script.freed[0], &systemCopy);
    EXPECT_EQ(each.StatusText(), "Ready");  // a later failure shows only in announceStatus

    each.Stop();
    EXPECT_EQ(script.deregisters, 1);
    EXPECT_EQ(script.deregisteredAt, script.registeredAt);
    EXPECT_FALSE(script.cancelHandleGiven);
    // The deregistration's own completion changes nothing any more, but its instance is freed.
    CompleteOnSystemThread(r, 5, &systemCopy);
    EXPECT_EQ(each.announceStatus.load(), c.status);
    EXPECT_EQ(script.freed.size(), 2u);
    EXPECT_TRUE(each.WaitForThreads(std::chrono::milliseconds(5000)));
  }
}

TEST_F(AnnouncerWin32Test, ImmediateRefusalAndFailedConstruction) {
  script.registerResult = ERROR_INVALID_PARAMETER;
  Start(CreateDnsServiceAnnouncer(ScriptedApi()), false, false);
  EXPECT_EQ(server.announceStatus.load(), static_cast<int32_t>(ERROR_INVALID_PARAMETER));
  // The system's reason, in its own words, not the version text of a missing API.
  const std::string reason = server.AnnounceReason();
  EXPECT_EQ(reason.rfind("error 87: ", 0), 0u) << reason;
  EXPECT_GT(reason.size(), std::string("error 87: ").size()) << reason;
  EXPECT_EQ(server.StatusText(), "Network: this PC could not announce itself (" + reason + ")");
  EXPECT_NE(log.Text().find("could not be announced: " + reason + " (code 87)"), std::string::npos);
  server.Stop();
  EXPECT_EQ(script.deregisters, 1);  // the request is kept and ended like an accepted one

  LinkServer other;
  script = DnsScript();
  script.constructFails = true;
  other.announcer = CreateDnsServiceAnnouncer(ScriptedApi());
  ASSERT_TRUE(other.Start(0, false, false));
  EXPECT_EQ(other.announceStatus.load(), 1);
  EXPECT_EQ(other.StatusText(), "Network: could not advertise");
  EXPECT_EQ(log.Lines("DNS-SD: the service record could not be built (DnsServiceConstructInstance failed); the PC is "
                      "not announced"),
            1);
  EXPECT_EQ(script.registers, 0);
  other.Stop();
  EXPECT_EQ(script.deregisters, 0);
  EXPECT_TRUE(other.WaitForThreads(std::chrono::milliseconds(5000)));
}

// Windows refuses an instance label above 63 bytes of UTF-8: the name reaches it cut.
TEST_F(AnnouncerWin32Test, LongNameReachesTheSystemCut) {
  server.announcedName = WideString(40, u'\u00fc');  // 80 bytes
  Start(CreateDnsServiceAnnouncer(ScriptedApi()), false, false);
  ASSERT_EQ(script.constructs, 1);
  EXPECT_EQ(script.instanceName, std::wstring(31, L'\u00fc') + L"._qvorex._tcp.local");
  EXPECT_EQ(server.announcedName, WideString(40, u'\u00fc'));
  EXPECT_EQ(server.NetworkName(), WideString(31, u'\u00fc'));
}

// The completion's instance "describes the service that was registered": where the system
// registered it under another label, that label is the name the network knows. An instance
// that does not say, or names another service, changes nothing.
TEST_F(AnnouncerWin32Test, CompletionInstanceGivesTheRegisteredName) {
  struct Case {
    const wchar_t* instance;
    const char16_t* networkName;
  };
  for (const Case c : {Case{L"Studio PC 2._qvorex._tcp.local", u"Studio PC 2"},
                       Case{L"Studio PC 2._qvorex._tcp.local.", u"Studio PC 2"},  // fully qualified
                       Case{L"Studio.PC 2._qvorex._tcp.local", u"Studio.PC 2"},   // a dot inside the label
                       Case{nullptr, u"Studio PC"}, Case{L"Studio PC._http._tcp.local", u"Studio PC"},
                       Case{L"._qvorex._tcp.local", u"Studio PC"}}) {
    SCOPED_TRACE(c.instance ? ToUtf8(WideString(reinterpret_cast<const char16_t*>(c.instance))) : "none");
    LinkServer each;
    script = DnsScript();
    each.announcedName = u"Studio PC";
    each.announcer = CreateDnsServiceAnnouncer(ScriptedApi());
    ASSERT_TRUE(each.Start(0, false, false));
    std::wstring name = c.instance ? c.instance : L"";
    DNS_SERVICE_INSTANCE systemCopy{};
    systemCopy.pszInstanceName = c.instance ? &name[0] : nullptr;
    CompleteOnSystemThread(script.registered, 0, &systemCopy);
    EXPECT_EQ(each.NetworkName(), c.networkName);
    each.Stop();
    EXPECT_TRUE(each.WaitForThreads(std::chrono::milliseconds(5000)));
  }
}

TEST_F(AnnouncerWin32Test, LoopbackWithoutAdvertiseMakesNoCall) {
  Start(CreateDnsServiceAnnouncer(ScriptedApi()), true, false);
  EXPECT_EQ(script.constructs + script.registers, 0);
  EXPECT_EQ(server.announceStatus.load(), 0);
  server.Stop();
  EXPECT_EQ(script.deregisters, 0);
}

}  // namespace
