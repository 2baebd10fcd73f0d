// The link server's DNS-SD announcement: the names, the log lines and announceStatus, over
// the system's Announcer. Without an announcer nothing is announced and announceStatus keeps
// its initial -1.
#include "base/log.h"
#include "link/announcer.h"
#include "link/link_server.h"

namespace {

constexpr char16_t kHostSuffix[] = u".local";  // the multicast DNS domain
constexpr char16_t kUnreadableHost[] = u"localhost";
// announceStatus when the service instance could not be constructed.
constexpr int32_t kNotConstructedStatus = 1;

}  // namespace

const char* AnnounceResultName(AnnounceResult::Kind kind) {
  switch (kind) {
    case AnnounceResult::Pending:
      return "pending";
    case AnnounceResult::NotConstructed:
      return "instance not constructed";
    case AnnounceResult::Refused:
      return "refused";
    case AnnounceResult::Unavailable:
      return "no DNS-SD service";
  }
  return "unknown";
}

void LinkServer::Announce(bool loopbackOnly) {
  if (!announcer) return;
  WideString host = announcer->HostName();
  if (host.empty()) host = kUnreadableHost;
  ServiceAnnouncement service;
  service.name = announcedName;
  service.instanceName = announcedName + u"." + kLinkServiceType + kHostSuffix;
  service.hostName = host + kHostSuffix;
  service.port = port;
  service.loopbackOnly = loopbackOnly;

  // The completion may come on a system thread at any time until Withdraw returns, which
  // Stop calls before the server goes away.
  const AnnounceResult result = announcer->Register(service, [this](uint32_t status) {
    announceStatus.exchange(static_cast<int32_t>(status));
    Log("DNS-SD register callback: status=%lu", static_cast<unsigned long>(status));
  });
  if (result.kind == AnnounceResult::NotConstructed) {
    announceStatus.store(kNotConstructedStatus);
    Log("DnsServiceConstructInstance failed");
    SetStatusText("Network: could not advertise");
    return;
  }
  Log("DNS-SD register %s -> %s:%u (%s): %lu", ToUtf8(service.instanceName).c_str(), ToUtf8(service.hostName).c_str(),
      static_cast<unsigned>(service.port), loopbackOnly ? "loopback test" : "network",
      static_cast<unsigned long>(result.code));
  if (result.kind != AnnounceResult::Pending) {
    // A code of 0 would read as success in the window; any refusal must show as a failure.
    announceStatus.store(result.code > 0 ? static_cast<int32_t>(result.code) : kNotConstructedStatus);
    SetStatusText("Network: this PC could not announce itself (Windows 10 1809 or newer is needed)");
  }
}

void LinkServer::WithdrawAnnouncement() {
  if (announcer) announcer->Withdraw();
}
