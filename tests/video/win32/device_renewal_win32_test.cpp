// The Windows screen device's Direct3D device over a long run: given up when the system says it
// is gone or set-ups keep failing, kept while a secure desktop refuses duplication.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/log_capture.h"
#include "tests/video/win32/scripted_screen_fixture_win32.h"

namespace {

using namespace scripted_dxgi;

// The display's rectangle in the fixture: 4 x 3 at the origin.
constexpr RECT kDisplayRect = {0, 0, 4, 3};

// Each way the system says the device is gone: the old device, its context and its textures are
// released, a fresh factory finds the display's output again, and a new device on that adapter
// duplicates the new output.
TEST_F(ScriptedScreenDevice, LostDeviceIsReplacedFromAFreshAdapterList) {
  struct Case {
    const char* name;
    void (*lose)(ScreenDevice& device);
  };
  const Case cases[] = {
      {"removed while acquiring",
       [](ScreenDevice& device) {
         S().frames.push_back({DXGI_ERROR_DEVICE_REMOVED});
         EXPECT_EQ(device.AcquireFrame(0).kind, AcquireResult::Lost);
       }},
      {"reset while acquiring",
       [](ScreenDevice& device) {
         S().frames.push_back({DXGI_ERROR_DEVICE_RESET});
         EXPECT_EQ(device.AcquireFrame(0).kind, AcquireResult::Lost);
       }},
      {"access lost, and the device has a removal reason",
       [](ScreenDevice& device) {
         S().frames.push_back({DXGI_ERROR_ACCESS_LOST});
         EXPECT_EQ(device.AcquireFrame(0).kind, AcquireResult::Lost);
         S().removedReason = DXGI_ERROR_DRIVER_INTERNAL_ERROR;
       }},
      {"set-ups keep failing",
       [](ScreenDevice& device) {
         S().frames.push_back({DXGI_ERROR_ACCESS_LOST});
         EXPECT_EQ(device.AcquireFrame(0).kind, AcquireResult::Lost);
         S().duplicateOutput = E_INVALIDARG;
         for (int i = 0; i < 20; ++i) EXPECT_EQ(device.SetUpDuplication().kind, DuplicationResult::Failed);
         EXPECT_FALSE(Called("CreateDXGIFactory1"));
         S().duplicateOutput = S_OK;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S() = Script();
    S().factoryOutputs = {RECT{-1920, 0, 0, 1080}, kDisplayRect};
    std::unique_ptr<ScreenDevice> device = Make();
    ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
    c.lose(*device);
    S().calls.clear();

    ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
    for (const char* gone : {"release context", "release staging 1", "release device"}) {
      EXPECT_TRUE(Called(gone)) << gone;
    }
    EXPECT_TRUE(Called("CreateDXGIFactory1"));
    EXPECT_TRUE(Called("D3D11CreateDevice"));
    EXPECT_EQ(S().deviceAdapter, static_cast<IDXGIAdapter*>(S().factoryAdapter));
    EXPECT_EQ(S().duplicatedWith, static_cast<IUnknown*>(S().device));
    EXPECT_EQ(S().deviceCount, 2);
    // The second output of the fresh list is the display's.
    EXPECT_TRUE(Called("DuplicateOutput"));
    S().frames.push_back({S_OK, CounterFrequency(), 0});
    EXPECT_TRUE(device->AcquireFrame(0).newImage);
  }
}

// While the fresh list shows no output at the display's place (the monitor went with the
// adapter), set-ups fail and say so; once it is back, the new device is made.
TEST_F(ScriptedScreenDevice, LostDeviceWaitsForTheDisplaysOutput) {
  std::unique_ptr<ScreenDevice> device = Make();
  LogCapture log(TestName());
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  S().frames.push_back({DXGI_ERROR_DEVICE_REMOVED});
  EXPECT_EQ(device->AcquireFrame(0).kind, AcquireResult::Lost);

  S().factoryOutputs = {RECT{0, 0, 1920, 1080}};
  for (int i = 0; i < 2; ++i) {
    S().calls.clear();
    EXPECT_EQ(device->SetUpDuplication().kind, DuplicationResult::Failed);
    EXPECT_TRUE(Called("CreateDXGIFactory1")) << "the old adapter is not used again";
  }
  // Written once however often it is tried, and its count once the output is back.
  EXPECT_EQ(log.Lines("screen: no output shows the display at (0,0) 4x3"), 1) << log.Text();
  EXPECT_EQ(S().deviceCount, 1);
  EXPECT_FALSE(device->HasImageCopy());

  S().factoryOutputs = {kDisplayRect};
  EXPECT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  EXPECT_EQ(S().deviceCount, 2);
  EXPECT_EQ(log.Lines("screen: starting again on a new Direct3D device"), 1) << log.Text();
  EXPECT_EQ(log.Lines("screen: no output shows the display at (0,0) 4x3 (1 more times)"), 1) << log.Text();
}

// The lock screen refuses duplication with E_ACCESSDENIED for as long as it shows, and the
// capture retries four times a second, all night: the refusal is written once (with its count
// when it ends), and the device is kept, since a new one would be refused the same.
TEST_F(ScriptedScreenDevice, SecureDesktopKeepsTheDeviceAndWritesTheRefusalOnce) {
  std::unique_ptr<ScreenDevice> device = Make();
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  S().frames.push_back({DXGI_ERROR_ACCESS_LOST});
  EXPECT_EQ(device->AcquireFrame(0).kind, AcquireResult::Lost);

  LogCapture log(TestName());
  S().duplicateOutput = E_ACCESSDENIED;
  S().calls.clear();
  for (int i = 0; i < 100; ++i) {
    const DuplicationResult refused = device->SetUpDuplication();
    EXPECT_EQ(refused.kind, DuplicationResult::Failed);
    EXPECT_EQ(refused.code, static_cast<uint32_t>(E_ACCESSDENIED));
  }
  EXPECT_EQ(log.Lines("screen: desktop duplication could not start (DuplicateOutput 0x80070005)"), 1) << log.Text();
  EXPECT_FALSE(Called("CreateDXGIFactory1"));
  EXPECT_FALSE(Called("release device"));
  EXPECT_EQ(S().deviceCount, 1);

  S().duplicateOutput = S_OK;
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  EXPECT_EQ(S().deviceCount, 1);
  EXPECT_EQ(log.Lines("screen: desktop duplication could not start (DuplicateOutput 0x80070005) (99 more times)"), 1)
      << log.Text();
  EXPECT_EQ(log.Text().find("new Direct3D device"), std::string::npos) << log.Text();
}

// A hybrid laptop with the program on its discrete GPU: the panel's output as that GPU lists it
// refuses duplication with DXGI_ERROR_UNSUPPORTED. In the order of least power the integrated
// GPU comes first and shows the same display: the set-up moves there at once, with a new
// device. Where that order holds only the adapter already used (one GPU) or the system has no
// such order (IDXGIFactory6, Windows 10 1803), the refusal stands, and it is looked into once.
TEST_F(ScriptedScreenDevice, HybridLaptopDuplicatesThroughThePowerSavingAdapter) {
  struct Case {
    const char* name;
    bool offerFactory6;
    std::vector<RECT> lowPowerOutputs;
    bool moves;
  };
  const Case cases[] = {
      {"hybrid laptop", true, {RECT{-1920, 0, 0, 1080}, kDisplayRect}, true},
      {"one GPU", true, {}, false},
      {"before Windows 10 1803", false, {RECT{-1920, 0, 0, 1080}, kDisplayRect}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S() = Script();
    S().hybrid = true;
    S().offerFactory6 = c.offerFactory6;
    S().factoryOutputs = {kDisplayRect};
    S().lowPowerOutputs = c.lowPowerOutputs;
    std::unique_ptr<ScreenDevice> device = Make();
    LogCapture log(TestName() + "-" + std::to_string(&c - cases));
    const DuplicationResult first = device->SetUpDuplication();
    EXPECT_EQ(log.Lines("screen: desktop duplication could not start (DuplicateOutput 0x887a0004)"), 1) << log.Text();
    if (!c.moves) {
      EXPECT_EQ(first.kind, DuplicationResult::Failed);
      EXPECT_EQ(first.code, static_cast<uint32_t>(DXGI_ERROR_UNSUPPORTED));
      EXPECT_EQ(S().deviceCount, 1);
      S().calls.clear();
      EXPECT_EQ(device->SetUpDuplication().kind, DuplicationResult::Failed);
      EXPECT_FALSE(Called("CreateDXGIFactory1")) << "looked into once";
      continue;
    }
    ASSERT_EQ(first.kind, DuplicationResult::Ok);
    EXPECT_TRUE(Called("EnumAdapterByGpuPreference 0"));
    EXPECT_TRUE(Called("release device"));
    EXPECT_EQ(S().deviceCount, 2);
    EXPECT_EQ(S().deviceAdapter, static_cast<IDXGIAdapter*>(S().factoryAdapter));
    DXGI_ADAPTER_DESC1 adapter = {};
    S().factoryAdapter->GetDesc1(&adapter);
    EXPECT_EQ(adapter.AdapterLuid.LowPart, ScriptedAdapter::kIntegratedLuid);
    EXPECT_EQ(log.Lines("screen: duplication unsupported on this adapter; the display is duplicated through the "
                        "power-saving one"),
              1)
        << log.Text();
    S().frames.push_back({S_OK, CounterFrequency(), 0});
    EXPECT_TRUE(device->AcquireFrame(0).newImage);

    // A lost device: the display is looked for in the same order again.
    S().frames.push_back({DXGI_ERROR_DEVICE_REMOVED});
    EXPECT_EQ(device->AcquireFrame(0).kind, AcquireResult::Lost);
    S().calls.clear();
    ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
    EXPECT_TRUE(Called("EnumAdapterByGpuPreference 0"));
    EXPECT_FALSE(Called("EnumAdapters1 0"));
    S().factoryAdapter->GetDesc1(&adapter);
    EXPECT_EQ(adapter.AdapterLuid.LowPart, ScriptedAdapter::kIntegratedLuid);
    EXPECT_EQ(S().deviceAdapter, static_cast<IDXGIAdapter*>(S().factoryAdapter));
  }
}

}  // namespace
