// What the link server needs of the system's DNS-SD service to announce itself: the Windows
// DNS-SD API or Avahi, and scripted fakes in the tests. The names, log lines and status that
// the announcement produces are the server's own (link/announcement.cpp), written once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/text.h"

// The DNS-SD service type the phone browses for; the browsing client uses it too.
constexpr char16_t kLinkServiceType[] = u"_qvorex._tcp";

// The service instance to register: no address, priority or weight, and a TXT record of one
// empty string (a record of no strings is not allowed, and iPhones drop such an answer).
struct ServiceAnnouncement {
  WideString name;          // the instance's own label: "--name" or the computer's name, cut to fit
  WideString instanceName;  // "<name>._qvorex._tcp.local"
  WideString hostName;      // "<host>.local"
  uint16_t port = 0;        // the port the server actually listens on
  // The server listens on loopback only. Windows registers on every interface regardless
  // (its request has no such choice); Avahi publishes on the loopback interface alone.
  bool loopbackOnly = false;
};

// Codes are the system's own (a Win32 or DNS status on Windows, an Avahi error on Linux).
struct AnnounceResult {
  enum Kind {
    Pending,         // accepted; the completion reports the outcome later
    NotConstructed,  // the service instance could not be built
    Refused,         // the registration was refused at once; code says why
    Unavailable,     // the system has no DNS-SD service this program can use
  };
  Kind kind = Unavailable;
  uint32_t code = 0;
};

const char* AnnounceResultName(AnnounceResult::Kind kind);

// One registration per process. Register runs on the main thread; completed runs later on a
// thread of the system's with the registration's status (0: announced) and the label the
// service is announced under: the one asked for, or the system's own choice after another
// service on the network turned out to hold it; empty when the system does not say. Windows
// reports once; Avahi reports again after a rename and when its daemon comes back after a
// restart.
class Announcer {
 public:
  virtual ~Announcer() = default;
  // The DNS host name without ".local"; empty when it cannot be read.
  virtual WideString HostName() = 0;
  virtual AnnounceResult Register(const ServiceAnnouncement& service,
                                  std::function<void(uint32_t status, const WideString& name)> completed) = 0;
  // Ends a registration that Register handed to the system; after it returns, completed is
  // not called any more. Does nothing when nothing was registered.
  virtual void Withdraw() = 0;
  // Why a registration failed, in the system's own words, for the window ("Windows 10
  // version 1809 or newer is needed", "error 87: The parameter is incorrect"): kind and code
  // as Register returned them, or Refused with a completion's status. Callable on any thread.
  virtual std::string FailureReason(AnnounceResult::Kind kind, uint32_t code) = 0;
};

// The system's DNS-SD service: the Windows DNS-SD API looked up in dnsapi.dll at run time,
// or the Avahi daemon. Never null; where the service is missing, Register says so.
std::unique_ptr<Announcer> CreateAnnouncer();
