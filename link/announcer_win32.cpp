// The announcement on Windows: one DnsServiceRegister per process, its completion on a system
// thread, DnsServiceDeRegister at the server's stop.
#include "link/announcer_win32.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/system_library_win32.h"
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
  std::function<void(uint32_t, const WideString&)> completed;
  decltype(&DnsServiceFreeInstance) freeInstance = nullptr;
  // What follows the label in the instance name: "._qvorex._tcp.local".
  WideString instanceSuffix;
};

// The label of the instance the system registered, which "describes the service that was
// registered" (DNS_SERVICE_REGISTER_COMPLETE documentation): the name asked for, or the one
// the system chose when the network already had it. Empty when the instance does not say.
WideString RegisteredLabel(const AnnounceRequest& record, PDNS_SERVICE_INSTANCE instance) {
  if (!instance || !instance->pszInstanceName) return WideString();
  WideString name(reinterpret_cast<const char16_t*>(instance->pszInstanceName));
  if (!name.empty() && name.back() == u'.') name.pop_back();  // a fully qualified name
  const WideString& suffix = record.instanceSuffix;
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return WideString();
  }
  return name.substr(0, name.size() - suffix.size());
}

void WINAPI OnRegisterComplete(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance) {
  auto* record = static_cast<AnnounceRequest*>(context);
  if (record) {
    std::lock_guard<std::mutex> guard(record->lock);
    if (record->completed) record->completed(status, RegisteredLabel(*record, instance));
  }
  // The instance handed to the completion is the system's copy, ours to free.
  if (instance && record && record->freeInstance) record->freeInstance(instance);
}

// The one property of the TXT record: an empty key with an empty value.
constexpr DWORD kEmptyTxtCount = 1;
PCWSTR kEmptyTxtKeys[kEmptyTxtCount] = {L""};
PCWSTR kEmptyTxtValues[kEmptyTxtCount] = {L""};

// The system's message for a Win32 or DNS error, without its closing full stop and line end.
std::string SystemMessage(DWORD code) {
  wchar_t text[256] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      text, static_cast<DWORD>(sizeof text / sizeof text[0]), nullptr);
  std::u16string message(reinterpret_cast<const char16_t*>(text), length);
  while (!message.empty() &&
         (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' ' || message.back() == u'.')) {
    message.pop_back();
  }
  return ToUtf8(message);
}

LPCWSTR Wide(const WideString& text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }

class DnsServiceAnnouncer : public Announcer {
 public:
  explicit DnsServiceAnnouncer(const DnsServiceApi& api) : api_(api) {}

  WideString HostName() override { return DnsHostName(); }

  AnnounceResult Register(const ServiceAnnouncement& service,
                          std::function<void(uint32_t, const WideString&)> completed) override {
    if (!api_.Complete()) {
      Log("DNS-SD: this Windows has no DnsServiceRegister (Windows 10 1809 or newer is needed); "
          "the PC is not announced, a phone can still connect by address");
      // Some code above 0 is needed for the window to show the failure.
      return {AnnounceResult::Unavailable, api_.missingError ? api_.missingError : ERROR_PROC_NOT_FOUND};
    }
    auto* record = new AnnounceRequest();
    record->freeInstance = api_.freeInstance;
    record->completed = std::move(completed);
    record->instanceSuffix = service.instanceName.substr(service.name.size());
    // No address (the system answers with its own), priority and weight 0. With no property
    // Windows answers with a TXT record of no strings, which DNS-SD forbids (RFC 6763 section
    // 6.1) and which iPhones (iOS 17 on) reject with the whole answer; one property with an
    // empty key and value makes it answer with the single empty string the RFC asks for.
    record->instance = api_.constructInstance(Wide(service.instanceName), Wide(service.hostName), nullptr, nullptr,
                                              service.port, 0, 0, kEmptyTxtCount, kEmptyTxtKeys, kEmptyTxtValues);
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

  std::string FailureReason(AnnounceResult::Kind kind, uint32_t code) override {
    if (kind == AnnounceResult::Unavailable) return "Windows 10 version 1809 or newer is needed";
    const std::string message = SystemMessage(code);
    const std::string number = "error " + std::to_string(code);
    return message.empty() ? number : number + ": " + message;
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

}  // namespace

DnsServiceApi LoadDnsServiceApi() {
  DnsServiceApi api;
  const HMODULE module = LoadSystemLibrary(L"dnsapi.dll", api.missingError);
  if (!module) return api;
  ResolveFunction(module, "DnsServiceConstructInstance", api.constructInstance, api.missingError);
  ResolveFunction(module, "DnsServiceRegister", api.registerService, api.missingError);
  ResolveFunction(module, "DnsServiceDeRegister", api.deregisterService, api.missingError);
  ResolveFunction(module, "DnsServiceFreeInstance", api.freeInstance, api.missingError);
  return api;
}

std::unique_ptr<Announcer> CreateDnsServiceAnnouncer(const DnsServiceApi& api) {
  return std::make_unique<DnsServiceAnnouncer>(api);
}

std::unique_ptr<Announcer> CreateAnnouncer() { return CreateDnsServiceAnnouncer(LoadDnsServiceApi()); }
