// Whether the network the phone would come through lets it in. Windows sorts networks into
// Public and Private profiles and makes a network it has not seen before Public (Windows 11
// does so without asking); its firewall keeps phones out of Public networks, where the
// installer's rule does not apply, and the phone then lists the PC but cannot connect. Only
// Windows has such profiles; elsewhere nothing is known.
#pragma once

#include <memory>

class NetworkCategory {
 public:
  virtual ~NetworkCategory() = default;
  // True when the networks this PC is on are Public ones only (none Private or of a domain).
  // Called on the thread that runs the window, now and then; it may take a few milliseconds.
  virtual bool PublicOnly() = 0;
};

// This system's view (Windows' network list; elsewhere one that knows nothing: false).
std::unique_ptr<NetworkCategory> CreateNetworkCategory();
