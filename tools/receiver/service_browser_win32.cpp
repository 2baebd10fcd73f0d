// Browsing with the Windows DNS-SD API: DnsServiceBrowse for the link's type, then
// DnsServiceResolve for each instance. The functions are looked up in dnsapi.dll at run
// time, as the program does, so the receiver starts on systems without them.
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "base/system_library_win32.h"
#include "base/text.h"
#include "link/announcer.h"
#include "link/announcer_win32.h"
#include "tools/receiver/service_browser_win32.h"

namespace {

std::wstring WindowsText(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
std::string Utf8Of(const std::wstring& text) { return ToUtf8(std::u16string(text.begin(), text.end())); }

// What follows the label in a full instance name: "._qvorex._tcp.local".
std::wstring InstanceSuffix() { return L"." + WindowsText(kLinkServiceType) + L".local"; }

}  // namespace

DnsBrowseApi LoadDnsBrowseApi() {
  DnsBrowseApi api;
  DWORD missingError = 0;  // Complete() says whether all were found
  const HMODULE module = LoadSystemLibrary(L"dnsapi.dll", missingError);
  if (!module) return api;
  ResolveFunction(module, "DnsServiceBrowse", api.browse, missingError);
  ResolveFunction(module, "DnsServiceBrowseCancel", api.browseCancel, missingError);
  ResolveFunction(module, "DnsServiceResolve", api.resolve, missingError);
  ResolveFunction(module, "DnsServiceResolveCancel", api.resolveCancel, missingError);
  ResolveFunction(module, "DnsServiceFreeInstance", api.freeInstance, missingError);
  ResolveFunction(module, "DnsFree", api.freeRecords, missingError);
  return api;
}

namespace {

// Shared with the system's callback threads; it outlives a browse that is cancelled late,
// as the process ends soon after a browse.
struct BrowseState {
  DnsBrowseApi api;
  std::mutex lock;
  std::condition_variable changed;
  std::set<std::wstring> instances;  // full names from the browse, e.g. DESK-7._qvorex._tcp.local
  std::vector<FoundService> services;
  bool browseEnded = false;
};

void WINAPI OnBrowsed(DWORD status, PVOID context, PDNS_RECORD records) {
  auto* state = static_cast<BrowseState*>(context);
  std::lock_guard<std::mutex> guard(state->lock);
  if (status == ERROR_SUCCESS) {
    for (PDNS_RECORD r = records; r; r = r->pNext) {
      if (r->wType == DNS_TYPE_PTR && r->Data.PTR.pNameHost) state->instances.insert(r->Data.PTR.pNameHost);
    }
  } else {
    state->browseEnded = true;
  }
  if (records) state->api.freeRecords(records, DnsFreeRecordList);
  state->changed.notify_all();
}

struct ResolveContext {
  BrowseState* state;
  std::wstring instance;
};

void WINAPI OnResolved(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance) {
  auto* resolve = static_cast<ResolveContext*>(context);
  BrowseState* state = resolve->state;
  std::lock_guard<std::mutex> guard(state->lock);
  if (status == ERROR_SUCCESS && instance) {
    FoundService found;
    // The label is the instance name up to "._qvorex._tcp.local".
    const std::wstring& full = resolve->instance;
    const size_t cut = full.rfind(InstanceSuffix());
    found.name = Utf8Of(cut == std::wstring::npos ? full : full.substr(0, cut));
    if (instance->pszHostName) found.host = Utf8Of(instance->pszHostName);
    if (instance->ip4Address) {
      const BYTE* b = reinterpret_cast<const BYTE*>(instance->ip4Address);
      found.address =
          std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
    }
    found.port = instance->wPort;
    state->services.push_back(found);
  }
  if (instance) state->api.freeInstance(instance);
  state->changed.notify_all();
}

}  // namespace

BrowseOutcome BrowseLinkServices(const std::string& wanted, std::chrono::milliseconds limit) {
  return BrowseLinkServicesWith(LoadDnsBrowseApi(), wanted, limit);
}

BrowseOutcome BrowseLinkServicesWith(const DnsBrowseApi& api, const std::string& wanted,
                                     std::chrono::milliseconds limit) {
  BrowseOutcome outcome;
  auto* state = new BrowseState();  // see BrowseState: kept for late callbacks
  state->api = api;
  if (!state->api.Complete()) {
    outcome.error = "this Windows has no DnsServiceBrowse (Windows 10 1809 or newer is needed)";
    return outcome;
  }
  outcome.available = true;
  const std::wstring query = InstanceSuffix().substr(1);
  DNS_SERVICE_BROWSE_REQUEST request{};
  request.Version = DNS_QUERY_REQUEST_VERSION1;
  request.InterfaceIndex = 0;
  request.QueryName = query.c_str();
  request.pBrowseCallback = OnBrowsed;
  request.pQueryContext = state;
  DNS_SERVICE_CANCEL browseCancel{};
  const DNS_STATUS started = state->api.browse(&request, &browseCancel);
  if (started != kDnsRequestPending) {
    outcome.error = "DnsServiceBrowse failed: " + std::to_string(started);
    return outcome;
  }
  std::set<std::wstring> asked;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock<std::mutex> guard(state->lock);
  for (;;) {
    for (const std::wstring& instance : state->instances) {
      if (!asked.insert(instance).second) continue;
      auto* context = new ResolveContext{state, instance};  // kept, like the state
      DNS_SERVICE_RESOLVE_REQUEST resolve{};
      resolve.Version = DNS_QUERY_REQUEST_VERSION1;
      resolve.InterfaceIndex = 0;
      resolve.QueryName = const_cast<PWSTR>(context->instance.c_str());
      resolve.pResolveCompletionCallback = OnResolved;
      resolve.pQueryContext = context;
      DNS_SERVICE_CANCEL resolveCancel{};
      guard.unlock();
      state->api.resolve(&resolve, &resolveCancel);
      guard.lock();
    }
    bool done = state->browseEnded;
    for (const FoundService& s : state->services) done = done || (!wanted.empty() && s.name == wanted);
    if (wanted.empty() && !asked.empty() && state->services.size() == asked.size()) done = true;
    if (done || state->changed.wait_until(guard, deadline) == std::cv_status::timeout) break;
  }
  outcome.services = state->services;
  guard.unlock();
  state->api.browseCancel(&browseCancel);
  return outcome;
}
