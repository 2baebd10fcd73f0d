// Linux has no network profiles of the system's own (a firewall, where one runs, has rules of
// its own, which nothing here can read): nothing is known, and nothing is said.
#include "link/network_category.h"

namespace {

class NoNetworkCategory : public NetworkCategory {
 public:
  bool PublicOnly() override { return false; }
};

}  // namespace

std::unique_ptr<NetworkCategory> CreateNetworkCategory() { return std::make_unique<NoNetworkCategory>(); }
