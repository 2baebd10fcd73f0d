// The announcement on Linux: one service published through the Avahi daemon, on the client
// library's own event thread. The client is made with AVAHI_CLIENT_NO_FAIL, so a daemon that
// is missing at start or restarts later is waited for and registered with when it is back.
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <net/if.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/worker_thread.h"
#include "link/announcer.h"
#include "link/host_name.h"

namespace {

// Ending the registration talks to the daemon over D-Bus, whose calls block for up to 25 s
// when the daemon hangs; the server's stop waits this long and then lets the teardown go on
// alone.
constexpr std::chrono::milliseconds kWithdrawLimit{2000};

// Avahi's errors are negative; the server shows any code above 0 as a failed announcement.
uint32_t FailureCode(int avahiError) { return static_cast<uint32_t>(avahiError < 0 ? -avahiError : 1); }

// Everything the event thread touches. It is shared with a teardown that may outlive the
// announcer when the daemon does not answer.
struct AvahiSession {
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  std::string name;  // the instance label; Avahi's alternative after a collision
  std::string type;
  uint16_t port = 0;
  AvahiIfIndex interface = AVAHI_IF_UNSPEC;

  std::mutex reportLock;  // the event thread reports, Withdraw ends the reports
  std::function<void(uint32_t, const WideString&)> completed;

  void Report(uint32_t status) {
    std::lock_guard<std::mutex> guard(reportLock);
    if (completed) completed(status, ToWide(name));
  }

  void TakeAlternativeName() {
    char* alternative = avahi_alternative_service_name(name.c_str());
    Log("avahi: the name \"%s\" is taken on the network; announcing as \"%s\"", name.c_str(), alternative);
    name = alternative;
    avahi_free(alternative);
  }

  void AddService(AvahiClient* c) {
    if (!group) group = avahi_entry_group_new(c, OnGroupChanged, this);
    if (!group) {
      const int error = avahi_client_errno(c);
      Log("avahi: cannot create an entry group: %s", avahi_strerror(error));
      Report(FailureCode(error));
      return;
    }
    if (!avahi_entry_group_is_empty(group)) return;
    int result = AVAHI_OK;
    // No TXT strings given: Avahi publishes the record as one empty string, as DNS-SD asks.
    // Another client of the same daemon holding the name is found here, at once.
    while ((result = avahi_entry_group_add_service(group, interface, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                   name.c_str(), type.c_str(), nullptr, nullptr, port, nullptr)) ==
           AVAHI_ERR_COLLISION) {
      TakeAlternativeName();
    }
    if (result == AVAHI_OK) result = avahi_entry_group_commit(group);
    if (result != AVAHI_OK) {
      Log("avahi: cannot publish the service: %s", avahi_strerror(result));
      Report(FailureCode(result));
    }
  }

  static void OnGroupChanged(AvahiEntryGroup* g, AvahiEntryGroupState state, void* userdata) {
    auto* self = static_cast<AvahiSession*>(userdata);
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        Log("avahi: announced as \"%s\"", self->name.c_str());
        self->Report(0);
        break;
      case AVAHI_ENTRY_GROUP_COLLISION:
        // A host elsewhere on the network has the name.
        self->TakeAlternativeName();
        avahi_entry_group_reset(g);
        self->AddService(avahi_entry_group_get_client(g));
        break;
      case AVAHI_ENTRY_GROUP_FAILURE: {
        const int error = avahi_client_errno(avahi_entry_group_get_client(g));
        Log("avahi: the announcement failed: %s", avahi_strerror(error));
        self->Report(FailureCode(error));
        break;
      }
      case AVAHI_ENTRY_GROUP_UNCOMMITED:
      case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
  }

  static void OnClientChanged(AvahiClient* c, AvahiClientState state, void* userdata) {
    auto* self = static_cast<AvahiSession*>(userdata);
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        // Called from within avahi_client_new too, before self->client is set: use c.
        self->AddService(c);
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The daemon is renaming the host; the service is added again once it runs.
        if (self->group) avahi_entry_group_reset(self->group);
        break;
      case AVAHI_CLIENT_FAILURE: {
        const int error = avahi_client_errno(c);
        if (error != AVAHI_ERR_DISCONNECTED) {
          Log("avahi: the client failed: %s", avahi_strerror(error));
          self->Report(FailureCode(error));
          break;
        }
        // The daemon went away: a client cannot outlive its connection, so a new one waits
        // for the daemon to come back and then registers again.
        Log("avahi: the Avahi daemon went away; announcing again when it is back");
        self->Report(FailureCode(error));
        avahi_client_free(c);  // frees the group as well
        self->group = nullptr;
        int newError = 0;
        self->client = avahi_client_new(avahi_threaded_poll_get(self->poll), AVAHI_CLIENT_NO_FAIL, OnClientChanged,
                                        self, &newError);
        if (!self->client) Log("avahi: cannot reconnect: %s", avahi_strerror(newError));
        break;
      }
      case AVAHI_CLIENT_CONNECTING:
        break;
    }
  }

  // No event thread may run.
  void Free() {
    if (client) avahi_client_free(client);  // withdraws the service
    client = nullptr;
    group = nullptr;
    if (poll) avahi_threaded_poll_free(poll);
    poll = nullptr;
  }
};

class AvahiAnnouncer : public Announcer {
 public:
  ~AvahiAnnouncer() override { Withdraw(); }

  WideString HostName() override { return DnsHostName(); }

  AnnounceResult Register(const ServiceAnnouncement& service,
                          std::function<void(uint32_t, const WideString&)> completed) override {
    if (session_) return {AnnounceResult::Refused, FailureCode(AVAHI_ERR_BAD_STATE)};
    auto session = std::make_shared<AvahiSession>();
    session->name = ToUtf8(service.name);
    session->type = ToUtf8(kLinkServiceType);
    session->port = service.port;
    // The daemon publishes on the interfaces it is allowed to use; loopback is usually not
    // one of them, and then a loopback-only service is registered but reaches nobody.
    if (service.loopbackOnly) {
      const unsigned index = if_nametoindex("lo");
      session->interface = index ? static_cast<AvahiIfIndex>(index) : AVAHI_IF_UNSPEC;
    }
    session->completed = std::move(completed);
    session->poll = avahi_threaded_poll_new();
    if (!session->poll) {
      Log("avahi: cannot create the event thread");
      return {AnnounceResult::Unavailable, FailureCode(AVAHI_ERR_NO_MEMORY)};
    }
    int error = 0;
    session->client = avahi_client_new(avahi_threaded_poll_get(session->poll), AVAHI_CLIENT_NO_FAIL,
                                       AvahiSession::OnClientChanged, session.get(), &error);
    if (!session->client) {
      // Without a system bus there is nothing to wait for.
      Log("avahi: cannot reach the system bus (%s); the PC is not announced, a phone can still connect by address",
          avahi_strerror(error));
      session->Free();
      return {AnnounceResult::Unavailable, FailureCode(error)};
    }
    AnnounceResult result{AnnounceResult::Pending, 0};
    if (avahi_client_get_state(session->client) == AVAHI_CLIENT_CONNECTING) {
      Log("avahi: no Avahi daemon is running; the PC is announced when one starts, a phone can connect by address");
      result = {AnnounceResult::Unavailable, FailureCode(AVAHI_ERR_NO_DAEMON)};
    }
    // A service that could not be added at once has been reported through completed already.
    if (avahi_threaded_poll_start(session->poll) < 0) {
      Log("avahi: cannot start the event thread");
      session->Free();
      return {AnnounceResult::Unavailable, FailureCode(AVAHI_ERR_FAILURE)};
    }
    session_ = std::move(session);
    return result;
  }

  std::string FailureReason(AnnounceResult::Kind, uint32_t code) override {
    return std::string("Avahi: ") + avahi_strerror(-static_cast<int>(code));
  }

  void Withdraw() override {
    if (!session_) return;
    {
      std::lock_guard<std::mutex> guard(session_->reportLock);
      session_->completed = nullptr;
    }
    std::shared_ptr<AvahiSession> session = std::move(session_);
    WorkerThread teardown;
    teardown.Start([session] {
      avahi_threaded_poll_stop(session->poll);
      session->Free();
    });
    if (!teardown.Join(kWithdrawLimit)) {
      Log("avahi: the daemon did not answer within %lld ms; leaving the withdrawal to it",
          static_cast<long long>(kWithdrawLimit.count()));
    }
  }

 private:
  std::shared_ptr<AvahiSession> session_;
};

}  // namespace

std::unique_ptr<Announcer> CreateAnnouncer() { return std::make_unique<AvahiAnnouncer>(); }
