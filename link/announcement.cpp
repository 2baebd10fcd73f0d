// The link server's DNS-SD announcement: the names, the log lines and announceStatus, over
// the system's Announcer. Without an announcer nothing is announced and announceStatus keeps
// its initial -1.
#include <string>

#include "base/log.h"
#include "link/announcer.h"
#include "link/control_messages.h"
#include "link/link_server.h"
#include "link/service_label.h"

namespace {

constexpr char16_t kHostSuffix[] = u".local";  // the multicast DNS domain
constexpr char16_t kUnreadableHost[] = u"localhost";
// announceStatus when the service instance could not be constructed.
constexpr int32_t kNotConstructedStatus = 1;
constexpr char kNotConstructedReason[] = "the service record could not be built";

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
  service.name = FitServiceLabel(announcedName);
  if (service.name.size() != announcedName.size()) {
    Log("DNS-SD: the name \"%s\" is longer than the %u bytes a network name may have; announcing \"%s\"",
        ToUtf8(announcedName).c_str(), static_cast<unsigned>(kServiceLabelLimit), ToUtf8(service.name).c_str());
  }
  service.instanceName = service.name + u"." + kLinkServiceType + kHostSuffix;
  {
    std::lock_guard<std::mutex> guard(lock_);
    networkName_ = service.name;
  }
  service.hostName = host + kHostSuffix;
  service.port = port;
  service.loopbackOnly = loopbackOnly;

  // The completion may come on a system thread at any time until Withdraw returns, which
  // Stop calls before the server goes away.
  Announcer* system = announcer.get();
  const AnnounceResult result = announcer->Register(service, [this, system](uint32_t status, const WideString& name) {
    announceStatus.exchange(static_cast<int32_t>(status));
    const std::string reason = status == 0 ? std::string() : system->FailureReason(AnnounceResult::Refused, status);
    SetAnnounceReason(reason);
    if (status == 0) {
      Log("DNS-SD: announced; phones on this network list this PC");
    } else {
      Log("DNS-SD: the system refused the announcement: %s (status %lu); a phone can still connect by address",
          reason.c_str(), static_cast<unsigned long>(status));
    }
    if (status == 0 && !name.empty()) TakeNetworkName(name);
  });
  if (result.kind == AnnounceResult::NotConstructed) {
    announceStatus.store(kNotConstructedStatus);
    SetAnnounceReason(kNotConstructedReason);
    Log("DNS-SD: the service record could not be built (DnsServiceConstructInstance failed); the PC is not "
        "announced");
    SetStatusText("Network: could not advertise");
    return;
  }
  const std::string where = ToUtf8(service.instanceName) + " at " + ToUtf8(service.hostName) + " port " +
                            std::to_string(service.port) +
                            (loopbackOnly ? " (loopback only, for tests)" : " (on the network)");
  if (result.kind == AnnounceResult::Pending) {
    Log("DNS-SD: announcing %s", where.c_str());
  } else {
    // A code of 0 would read as success in the window; any refusal must show as a failure.
    announceStatus.store(result.code > 0 ? static_cast<int32_t>(result.code) : kNotConstructedStatus);
    // The system's own reason: only a missing DNS-SD service is a matter of the Windows version.
    const std::string reason = announcer->FailureReason(result.kind, result.code);
    Log("DNS-SD: %s could not be announced: %s (code %lu)", where.c_str(), reason.c_str(),
        static_cast<unsigned long>(result.code));
    SetAnnounceReason(reason);
    SetStatusText("Network: this PC could not announce itself (" + reason + ")");
  }
}

void LinkServer::WithdrawAnnouncement() {
  if (announcer) announcer->Withdraw();
}

void LinkServer::SetAnnounceReason(const std::string& reason) {
  std::lock_guard<std::mutex> guard(lock_);
  announceReason_ = reason;
}

std::string LinkServer::AnnounceReason() const {
  std::lock_guard<std::mutex> guard(lock_);
  return announceReason_;
}

WideString LinkServer::NetworkName() const {
  std::lock_guard<std::mutex> guard(lock_);
  return networkName_.empty() ? announcedName : networkName_;
}

// The phone lists the PC by the name it browses and shows the one in Info: the two must be
// the same, so a phone already connected hears of a rename at once. Info is made outside
// the server's lock, as its provider reads NetworkName and the window's state.
void LinkServer::TakeNetworkName(const WideString& name) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (name == networkName_) return;
    networkName_ = name;
  }
  Log("DNS-SD: the network knows this PC as \"%s\"", ToUtf8(name).c_str());
  SendInfo(*this);
}
