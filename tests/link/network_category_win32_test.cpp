// The network's profile through Windows' own network list, as Wine 8 answers it: every network
// it lists is Public (measured), and two of them carry traffic beyond their own link.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "link/network_category.h"

namespace {

TEST(NetworkCategory, WineListsPublicNetworksOnly) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    std::unique_ptr<NetworkCategory> category = CreateNetworkCategory();
    EXPECT_TRUE(category->PublicOnly());
    EXPECT_TRUE(category->PublicOnly());  // asked again, the list is read again
  }
  CoUninitialize();
}

}  // namespace
