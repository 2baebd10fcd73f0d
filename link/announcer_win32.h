// The Windows DNS-SD API as the announcer uses it. The functions live in dnsapi.dll only from
// Windows 10 1809 on, so they are looked up at run time: the program must start without
// them, and a static import would stop it loading on older systems. Tests hand the
// announcer a table of their own.
#pragma once

#include <windows.h>
#include <windns.h>

#include <memory>

#include "link/announcer.h"

// What DnsServiceRegister, DnsServiceBrowse and DnsServiceResolve return when they accepted
// a request and will report through its callback (DNS_REQUEST_PENDING, which the mingw
// headers do not define).
constexpr DWORD kDnsRequestPending = 9506;

struct DnsServiceApi {
  decltype(&DnsServiceConstructInstance) constructInstance = nullptr;
  decltype(&DnsServiceRegister) registerService = nullptr;
  decltype(&DnsServiceDeRegister) deregisterService = nullptr;
  decltype(&DnsServiceFreeInstance) freeInstance = nullptr;
  // Why a function is missing: the error of the library's loading or of its lookup.
  DWORD missingError = 0;

  bool Complete() const { return constructInstance && registerService && deregisterService && freeInstance; }
};

// Looks the four functions up in the system's dnsapi.dll, which stays loaded for the life of
// the process (a completion may still arrive from it at the end).
DnsServiceApi LoadDnsServiceApi();

// The announcer over a given table; CreateAnnouncer uses LoadDnsServiceApi's.
std::unique_ptr<Announcer> CreateDnsServiceAnnouncer(const DnsServiceApi& api);
