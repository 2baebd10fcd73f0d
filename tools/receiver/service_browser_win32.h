// The Windows DNS-SD browse functions the receiver uses, looked up in dnsapi.dll at run time;
// tests hand in a table of their own.
#pragma once

#include <windows.h>
#include <windns.h>

#include "tools/receiver/service_browser.h"

struct DnsBrowseApi {
  decltype(&DnsServiceBrowse) browse = nullptr;
  decltype(&DnsServiceBrowseCancel) browseCancel = nullptr;
  decltype(&DnsServiceResolve) resolve = nullptr;
  decltype(&DnsServiceResolveCancel) resolveCancel = nullptr;
  decltype(&DnsServiceFreeInstance) freeInstance = nullptr;
  decltype(&DnsFree) freeRecords = nullptr;

  bool Complete() const { return browse && browseCancel && resolve && resolveCancel && freeInstance && freeRecords; }
};

DnsBrowseApi LoadDnsBrowseApi();

BrowseOutcome BrowseLinkServicesWith(const DnsBrowseApi& api, const std::string& wanted,
                                     std::chrono::milliseconds limit);
