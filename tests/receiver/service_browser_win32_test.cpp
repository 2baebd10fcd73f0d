// The receiver's browse on Windows over scripted DNS-SD functions that answer on threads of
// their own, as the system does: the instances found, resolved to host, address and port,
// and every record and instance handed back to be freed.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/announcer_win32.h"
#include "tools/receiver/service_browser_win32.h"

namespace {

struct BrowseScript {
  std::mutex lock;
  std::vector<std::thread> systemThreads;
  std::wstring queried;
  std::vector<std::wstring> resolved;
  std::vector<void*> freedRecords;
  std::vector<PDNS_SERVICE_INSTANCE> freedInstances;
  int cancels = 0;
};
BrowseScript* script = nullptr;

wchar_t studio[] = L"Studio PC._qvorex._tcp.local";
wchar_t desk[] = L"DESK-7._qvorex._tcp.local";

DNS_STATUS WINAPI ScriptedBrowse(PDNS_SERVICE_BROWSE_REQUEST request, PDNS_SERVICE_CANCEL) {
  std::lock_guard<std::mutex> guard(script->lock);
  script->queried = request->QueryName;
  const PDNS_SERVICE_BROWSE_CALLBACK callback = request->pBrowseCallback;
  void* context = request->pQueryContext;
  script->systemThreads.emplace_back([callback, context] {
    // Two answers, as a list of PTR records; the system allocates them, the browser frees.
    auto* records = new DNS_RECORD[2]();
    records[0].wType = DNS_TYPE_PTR;
    records[0].Data.PTR.pNameHost = studio;
    records[0].pNext = &records[1];
    records[1].wType = DNS_TYPE_PTR;
    records[1].Data.PTR.pNameHost = desk;
    callback(ERROR_SUCCESS, context, records);
  });
  return kDnsRequestPending;
}

DNS_STATUS WINAPI ScriptedResolve(PDNS_SERVICE_RESOLVE_REQUEST request, PDNS_SERVICE_CANCEL) {
  std::lock_guard<std::mutex> guard(script->lock);
  const std::wstring name = request->QueryName;
  script->resolved.push_back(name);
  const PDNS_SERVICE_RESOLVE_COMPLETE callback = request->pResolveCompletionCallback;
  void* context = request->pQueryContext;
  script->systemThreads.emplace_back([callback, context, name] {
    auto* instance = new DNS_SERVICE_INSTANCE();
    static wchar_t studioHost[] = L"STUDIO.local";
    static wchar_t deskHost[] = L"DESK-7.local";
    const bool isStudio = name == studio;
    instance->pszHostName = isStudio ? studioHost : deskHost;
    instance->wPort = isStudio ? 52790 : 40001;
    if (isStudio) {
      static const BYTE address[4] = {192, 168, 1, 23};
      instance->ip4Address = new IP4_ADDRESS;
      std::memcpy(instance->ip4Address, address, 4);
    }
    callback(ERROR_SUCCESS, context, instance);
  });
  return kDnsRequestPending;
}

DNS_STATUS WINAPI ScriptedCancel(PDNS_SERVICE_CANCEL) {
  std::lock_guard<std::mutex> guard(script->lock);
  ++script->cancels;
  return ERROR_SUCCESS;
}

VOID WINAPI ScriptedFreeInstance(PDNS_SERVICE_INSTANCE instance) {
  std::lock_guard<std::mutex> guard(script->lock);
  script->freedInstances.push_back(instance);
  delete instance->ip4Address;
  delete instance;
}

VOID WINAPI ScriptedFree(PVOID data, DNS_FREE_TYPE type) {
  std::lock_guard<std::mutex> guard(script->lock);
  if (type != DnsFreeRecordList) return;
  script->freedRecords.push_back(data);
  delete[] static_cast<DNS_RECORD*>(data);
}

DnsBrowseApi ScriptedApi() {
  DnsBrowseApi api;
  api.browse = ScriptedBrowse;
  api.browseCancel = ScriptedCancel;
  api.resolve = ScriptedResolve;
  api.resolveCancel = ScriptedCancel;
  api.freeInstance = ScriptedFreeInstance;
  api.freeRecords = ScriptedFree;
  return api;
}

class ServiceBrowserWin32Test : public ::testing::Test {
 protected:
  void SetUp() override { script = &state; }
  void TearDown() override {
    for (;;) {
      std::thread t;
      {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.systemThreads.empty()) break;
        t = std::move(state.systemThreads.back());
        state.systemThreads.pop_back();
      }
      t.join();
    }
    script = nullptr;
  }
  BrowseScript state;
};

TEST_F(ServiceBrowserWin32Test, ListsEveryInstanceResolved) {
  const BrowseOutcome outcome = BrowseLinkServicesWith(ScriptedApi(), "", std::chrono::milliseconds(5000));
  ASSERT_TRUE(outcome.available);
  EXPECT_EQ(state.queried, L"_qvorex._tcp.local");
  ASSERT_EQ(outcome.services.size(), 2u);
  bool sawStudio = false, sawDesk = false;
  for (const FoundService& s : outcome.services) {
    if (s.name == "Studio PC") {
      sawStudio = true;
      EXPECT_EQ(s.host, "STUDIO.local");
      EXPECT_EQ(s.address, "192.168.1.23");
      EXPECT_EQ(s.port, 52790);
    } else if (s.name == "DESK-7") {
      sawDesk = true;
      EXPECT_EQ(s.host, "DESK-7.local");
      EXPECT_EQ(s.address, "");  // no address came: the host name is what is left
      EXPECT_EQ(s.port, 40001);
    }
  }
  EXPECT_TRUE(sawStudio && sawDesk);
  std::lock_guard<std::mutex> guard(state.lock);
  EXPECT_EQ(state.freedRecords.size(), 1u);
  EXPECT_EQ(state.freedInstances.size(), 2u);
  EXPECT_GE(state.cancels, 1);  // the browse is ended
}

TEST_F(ServiceBrowserWin32Test, WantedNameIsFound) {
  const BrowseOutcome outcome = BrowseLinkServicesWith(ScriptedApi(), "DESK-7", std::chrono::milliseconds(5000));
  ASSERT_TRUE(outcome.available);
  bool found = false;
  for (const FoundService& s : outcome.services) found = found || (s.name == "DESK-7" && s.port == 40001);
  EXPECT_TRUE(found);
}

TEST_F(ServiceBrowserWin32Test, MissingFunctionsAreSaid) {
  DnsBrowseApi api = ScriptedApi();
  api.resolve = nullptr;
  const BrowseOutcome outcome = BrowseLinkServicesWith(api, "", std::chrono::milliseconds(100));
  EXPECT_FALSE(outcome.available);
  EXPECT_NE(outcome.error.find("no DnsServiceBrowse"), std::string::npos);
}

}  // namespace
