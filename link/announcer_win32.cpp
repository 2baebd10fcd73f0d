// The announcement on Windows: one DnsServiceRegister per process, its completion on a system
// thread, DnsServiceDeRegister at the server's stop.
#include "link/announcer_win32.h"

#include <functional>
#include <mutex>
#include <utility>

#include "base/log.h"
#include "link/host_name.h"

namespace {

// One per announcement. It is never freed: the system holds on to it until the completion
// of the deregistration, which may come at any time, up to the end of the process.
struct AnnounceRequest {
  DNS_SERVICE_REGISTER_REQUEST request{};
  PDNS_SERVICE_INSTANCE instance = nullptr;
  // Stands for the server: where the completion's status goes. Withdraw clears it, so a
  // report that arrives after the withdrawal reaches nobody.
  std::mutex lock;
  std::function<void(uint32_t)> completed;
  decltype(&DnsServiceFreeInstance) freeInstance = nullptr;
};

void WINAPI OnRegisterComplete(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance) {
  auto* record = static_cast<AnnounceRequest*>(context);
  if (record) {
    std::lock_guard<std::mutex> guard(record->lock);
    if (record->completed) record->completed(status);
  }
  // The instance handed to the completion is the system's copy, ours to free.
  if (instance && record && record->freeInstance) record->freeInstance(instance);
}

LPCWSTR Wide(const WideString& text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }

class DnsServiceAnnouncer : public Announcer {
 public:
  explicit DnsServiceAnnouncer(const DnsServiceApi& api) : api_(api) {}

  WideString HostName() override { return DnsHostName(); }

  AnnounceResult Register(const ServiceAnnouncement& service, std::function<void(uint32_t)> completed) override {
    if (!api_.Complete()) {
      Log("DNS-SD: this Windows has no DnsServiceRegister (Windows 10 1809 or newer is needed); "
          "the PC is not announced, a phone can still connect by address");
      // Some code above 0 is needed for the window to show the failure.
      return {AnnounceResult::Unavailable, api_.missingError ? api_.missingError : ERROR_PROC_NOT_FOUND};
    }
    auto* record = new AnnounceRequest();
    record->freeInstance = api_.freeInstance;
    record->completed = std::move(completed);
    // No address (the system answers with its own), priority and weight 0, no properties.
    record->instance = api_.constructInstance(Wide(service.instanceName), Wide(service.hostName), nullptr, nullptr,
                                              service.port, 0, 0, 0, nullptr, nullptr);
    if (!record->instance) {
      delete record;  // never handed to the system
      return {AnnounceResult::NotConstructed, 0};
    }
    record->request.Version = DNS_QUERY_REQUEST_VERSION1;
    record->request.InterfaceIndex = 0;  // every interface; the request has no loopback-only choice
    record->request.pServiceInstance = record->instance;
    record->request.pRegisterCompletionCallback = OnRegisterComplete;
    record->request.pQueryContext = record;
    record->request.hCredentials = nullptr;
    record->request.unicastEnabled = FALSE;
    const DWORD result = api_.registerService(&record->request, nullptr);
    // Kept even when refused, so that the stop deregisters whatever the system may hold.
    record_ = record;
    if (result == kDnsRequestPending) return {AnnounceResult::Pending, result};
    return {AnnounceResult::Refused, result};
  }

  void Withdraw() override {
    if (!record_) return;
    {
      // Not held across the deregistration: the system may complete on this very thread.
      std::lock_guard<std::mutex> guard(record_->lock);
      record_->completed = nullptr;
    }
    api_.deregisterService(&record_->request, nullptr);
    record_ = nullptr;
  }

 private:
  const DnsServiceApi api_;
  AnnounceRequest* record_ = nullptr;
};

template <typename Function>
void Resolve(HMODULE module, const char* name, Function& function, DWORD& missingError) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!function && !missingError) missingError = GetLastError();
}

}  // namespace

DnsServiceApi LoadDnsServiceApi() {
  DnsServiceApi api;
  // Only the system's copy: a dnsapi.dll beside the exe must not be picked up.
  const HMODULE module = LoadLibraryExW(L"dnsapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    api.missingError = GetLastError();
    return api;
  }
  Resolve(module, "DnsServiceConstructInstance", api.constructInstance, api.missingError);
  Resolve(module, "DnsServiceRegister", api.registerService, api.missingError);
  Resolve(module, "DnsServiceDeRegister", api.deregisterService, api.missingError);
  Resolve(module, "DnsServiceFreeInstance", api.freeInstance, api.missingError);
  return api;
}

std::unique_ptr<Announcer> CreateDnsServiceAnnouncer(const DnsServiceApi& api) {
  return std::make_unique<DnsServiceAnnouncer>(api);
}

std::unique_ptr<Announcer> CreateAnnouncer() { return CreateDnsServiceAnnouncer(LoadDnsServiceApi()); }
