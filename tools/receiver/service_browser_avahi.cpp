// Browsing with Avahi: a service browser for the link's type and a resolver for each
// instance it reports, on a simple poll loop run here until the answers are in.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

#include "link/announcer.h"
#include "tools/receiver/service_browser.h"

namespace {

struct Browse {
  std::string wanted;
  BrowseOutcome outcome;
  int resolving = 0;
  bool allForNow = false;
  bool failed = false;

  bool Done() const {
    if (failed) return true;
    if (!wanted.empty()) {
      for (const FoundService& s : outcome.services) {
        if (s.name == wanted) return true;
      }
      return false;
    }
    return allForNow && resolving == 0;
  }
};

void OnResolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                const char* name, const char*, const char*, const char* host, const AvahiAddress* address,
                uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
  auto* browse = static_cast<Browse*>(userdata);
  bool known = false;
  for (const FoundService& s : browse->outcome.services) known = known || s.name == name;
  // The same instance comes once per interface and protocol; the first answer will do.
  if (event == AVAHI_RESOLVER_FOUND && !known) {
    FoundService found;
    found.name = name;
    found.host = host ? host : "";
    if (address) {
      char text[AVAHI_ADDRESS_STR_MAX] = {};
      avahi_address_snprint(text, sizeof text, address);
      found.address = text;
    }
    found.port = port;
    browse->outcome.services.push_back(found);
  }
  --browse->resolving;
  avahi_service_resolver_free(resolver);
}

void OnBrowsed(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
               const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
  auto* browse = static_cast<Browse*>(userdata);
  switch (event) {
    case AVAHI_BROWSER_NEW:
      if (avahi_service_resolver_new(avahi_service_browser_get_client(browser), interface, protocol, name, type,
                                     domain, AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), OnResolved, browse)) {
        ++browse->resolving;
      }
      break;
    case AVAHI_BROWSER_ALL_FOR_NOW:
      browse->allForNow = true;
      break;
    case AVAHI_BROWSER_FAILURE:
      browse->failed = true;
      break;
    case AVAHI_BROWSER_REMOVE:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
      break;
  }
}

}  // namespace

BrowseOutcome BrowseLinkServices(const std::string& wanted, std::chrono::milliseconds limit) {
  Browse browse;
  browse.wanted = wanted;
  AvahiSimplePoll* poll = avahi_simple_poll_new();
  if (!poll) {
    browse.outcome.error = "cannot create an Avahi event loop";
    return browse.outcome;
  }
  int error = 0;
  AvahiClient* client = avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0), nullptr, nullptr, &error);
  if (!client) {
    browse.outcome.error = std::string("cannot reach the Avahi daemon: ") + avahi_strerror(error);
    avahi_simple_poll_free(poll);
    return browse.outcome;
  }
  browse.outcome.available = true;
  const std::string type = ToUtf8(kLinkServiceType);
  AvahiServiceBrowser* browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(),
                                                           nullptr, AvahiLookupFlags(0), OnBrowsed, &browse);
  if (!browser) {
    browse.outcome.error = std::string("cannot browse: ") + avahi_strerror(avahi_client_errno(client));
  } else {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!browse.Done() && std::chrono::steady_clock::now() < deadline) {
      if (avahi_simple_poll_iterate(poll, 100) != 0) break;
    }
    avahi_service_browser_free(browser);
  }
  avahi_client_free(client);  // frees the resolvers still running
  avahi_simple_poll_free(poll);
  return browse.outcome;
}
