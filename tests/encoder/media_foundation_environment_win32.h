// COM (multithreaded) and Media Foundation started once for a whole test binary. Register it
// from one file of the binary:
//   AddGlobalTestEnvironment(new MediaFoundationEnvironment).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <objbase.h>

class MediaFoundationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_TRUE(SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_LITE)));
  }
  void TearDown() override {
    MFShutdown();
    CoUninitialize();
  }
};
