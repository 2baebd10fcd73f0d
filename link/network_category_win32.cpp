// The network list of Windows (INetworkListManager): each connected network's profile.
#include <windows.h>
#include <netlistmgr.h>
#include <objbase.h>

#include "base/com_ref_win32.h"
#include "base/log.h"
#include "link/network_category.h"

namespace {

// A network that carries traffic beyond its own link: a Hyper-V or WSL switch ("Unidentified
// network", Public) reaches nothing else and is not where a phone comes from.
constexpr NLM_CONNECTIVITY kReachesOthers =
    static_cast<NLM_CONNECTIVITY>(NLM_CONNECTIVITY_IPV4_LOCALNETWORK | NLM_CONNECTIVITY_IPV4_INTERNET |
                                  NLM_CONNECTIVITY_IPV6_LOCALNETWORK | NLM_CONNECTIVITY_IPV6_INTERNET);

class NetworkListCategory : public NetworkCategory {
 public:
  bool PublicOnly() override {
    if (!manager_ && !Create()) return false;
    ComRef<IEnumNetworks> networks;
    if (FAILED(manager_->GetNetworks(NLM_ENUM_NETWORK_CONNECTED, networks.Put())) || !networks) return false;
    bool sawPublic = false;
    for (;;) {
      ComRef<INetwork> network;
      ULONG fetched = 0;
      if (networks->Next(1, network.Put(), &fetched) != S_OK || fetched != 1 || !network) break;
      NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
      NLM_NETWORK_CATEGORY category = NLM_NETWORK_CATEGORY_PRIVATE;
      if (FAILED(network->GetConnectivity(&connectivity)) || (connectivity & kReachesOthers) == 0) continue;
      if (FAILED(network->GetCategory(&category))) continue;
      if (category != NLM_NETWORK_CATEGORY_PUBLIC) return false;  // a phone may come through this one
      sawPublic = true;
    }
    return sawPublic;
  }

 private:
  // On the window's thread, which has COM (apartment-threaded) for the life of the process.
  bool Create() {
    if (triedCreate_) return false;
    triedCreate_ = true;
    const HRESULT hr =
        CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager, manager_.PutVoid());
    if (FAILED(hr) || !manager_) {
      manager_.Reset();
      Log("window: the network list cannot be read (0x%08lx)", static_cast<unsigned long>(hr));
      return false;
    }
    return true;
  }

  ComRef<INetworkListManager> manager_;
  bool triedCreate_ = false;
};

}  // namespace

std::unique_ptr<NetworkCategory> CreateNetworkCategory() { return std::make_unique<NetworkListCategory>(); }
