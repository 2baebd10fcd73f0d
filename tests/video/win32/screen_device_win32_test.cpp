// The Windows screen device against scripted DXGI and Direct3D objects and a scripted pointer:
// set-up, acquisition and a whole run, each call checked in its order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/log_capture.h"
#include "tests/video/win32/scripted_screen_fixture_win32.h"

namespace {

using namespace scripted_dxgi;

TEST_F(ScriptedScreenDevice, SetUpMakesTheDuplicationOnTheDisplaysAdapterAndReusesTheDevice) {
  std::unique_ptr<ScreenDevice> device = Make();
  LogCapture log(TestName());
  EXPECT_FALSE(device->HasImageCopy());

  const DuplicationResult first = device->SetUpDuplication();
  EXPECT_EQ(first.kind, DuplicationResult::Ok);
  EXPECT_EQ(S().calls, (Calls{"D3D11CreateDevice", "QueryInterface IDXGIOutput1", "QueryInterface IDXGIOutput5",
                              "DuplicateOutput", "GetDesc", "CreateTexture2D"}));
  EXPECT_EQ(S().deviceAdapter, static_cast<IDXGIAdapter*>(adapter_));
  EXPECT_EQ(S().driverType, D3D_DRIVER_TYPE_UNKNOWN);
  EXPECT_EQ(S().softwareModule, nullptr);
  EXPECT_EQ(S().deviceFlags, static_cast<UINT>(D3D11_CREATE_DEVICE_BGRA_SUPPORT));
  EXPECT_EQ(S().featureLevels, nullptr);
  EXPECT_EQ(S().featureLevelCount, 0u);
  EXPECT_EQ(S().sdkVersion, static_cast<UINT>(D3D11_SDK_VERSION));
  EXPECT_EQ(S().duplicatedWith, static_cast<IUnknown*>(S().device));

  const D3D11_TEXTURE2D_DESC& t = S().textureDesc;
  EXPECT_EQ(t.Width, 4u);
  EXPECT_EQ(t.Height, 3u);
  EXPECT_EQ(t.MipLevels, 1u);
  EXPECT_EQ(t.ArraySize, 1u);
  EXPECT_EQ(t.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(t.SampleDesc.Count, 1u);
  EXPECT_EQ(t.SampleDesc.Quality, 0u);
  EXPECT_EQ(t.Usage, D3D11_USAGE_STAGING);
  EXPECT_EQ(t.BindFlags, 0u);
  EXPECT_EQ(t.CPUAccessFlags, static_cast<UINT>(D3D11_CPU_ACCESS_READ));
  EXPECT_EQ(t.MiscFlags, 0u);
  EXPECT_FALSE(S().initialData);
  EXPECT_TRUE(device->HasImageCopy());

  // After a loss: the old duplication goes first, the device stays (it has no removal reason),
  // the texture is renewed.
  S().calls.clear();
  const DuplicationResult second = device->SetUpDuplication();
  EXPECT_EQ(second.kind, DuplicationResult::Ok);
  EXPECT_EQ(S().calls, (Calls{"release duplication 1", "GetDeviceRemovedReason", "QueryInterface IDXGIOutput1",
                              "QueryInterface IDXGIOutput5", "DuplicateOutput", "GetDesc", "release staging 1",
                              "CreateTexture2D"}));
  EXPECT_EQ(log.Text().find("screen:"), std::string::npos) << log.Text();
}

TEST_F(ScriptedScreenDevice, SetUpFailuresAreReportedWithTheirCode) {
  struct Case {
    const char* name;
    void (*script)();
    uint32_t code;
    DuplicationResult::Kind kind;
    const char* logLine;  // null: the failure is silent
    Calls calls;
  };
  const Case cases[] = {
      {"device",
       [] { S().createDevice = E_FAIL; },
       0x80004005u,
       DuplicationResult::Failed,
       "screen: no Direct3D device for desktop duplication (D3D11CreateDevice 0x80004005)",
       {"D3D11CreateDevice"}},
      {"no IDXGIOutput1",
       [] { S().offerOutput1 = false; },
       0x80004002u,
       DuplicationResult::Failed,
       nullptr,
       {"D3D11CreateDevice", "QueryInterface IDXGIOutput1"}},
      {"duplicate",
       [] { S().duplicateOutput = E_ACCESSDENIED; },
       0x80070005u,
       DuplicationResult::Failed,
       "screen: desktop duplication could not start (DuplicateOutput 0x80070005)",
       {"D3D11CreateDevice", "QueryInterface IDXGIOutput1", "QueryInterface IDXGIOutput5", "DuplicateOutput"}},
      // A system without desktop duplication says so for good; the capture loop then takes
      // the plain path at once rather than set up again.
      {"not implemented",
       [] { S().duplicateOutput = E_NOTIMPL; },
       0x80004001u,
       DuplicationResult::Unsupported,
       "screen: desktop duplication could not start (DuplicateOutput 0x80004001)",
       {"D3D11CreateDevice", "QueryInterface IDXGIOutput1", "QueryInterface IDXGIOutput5", "DuplicateOutput"}},
      {"texture",
       [] { S().createTexture = E_OUTOFMEMORY; },
       0x8007000Eu,
       DuplicationResult::Failed,
       nullptr,
       {"D3D11CreateDevice", "QueryInterface IDXGIOutput1", "QueryInterface IDXGIOutput5", "DuplicateOutput",
        "GetDesc", "CreateTexture2D", "release duplication 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S() = Script();
    c.script();
    std::unique_ptr<ScreenDevice> device = Make();
    LogCapture log(TestName() + "-" + std::to_string(&c - cases));
    const DuplicationResult result = device->SetUpDuplication();
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(S().calls, c.calls);
    if (c.logLine != nullptr) {
      EXPECT_EQ(log.Lines(c.logLine), 1) << log.Text();
    } else {
      EXPECT_EQ(log.Text().find("screen:"), std::string::npos) << log.Text();
    }
    // Nothing half-made is used afterwards.
    EXPECT_FALSE(device->HasImageCopy());
    EXPECT_FALSE(device->CopyImageToCanvas());
    S().calls.clear();
    EXPECT_EQ(device->AcquireFrame(0).kind, AcquireResult::Lost);
    EXPECT_EQ(S().calls, Calls{});
  }
}

TEST_F(ScriptedScreenDevice, RotatedDuplicationIsLoggedAndSizesTheStagingTexture) {
  std::unique_ptr<ScreenDevice> device = Make(4, 3);
  LogCapture log(TestName());
  S().modeWidth = 3;
  S().modeHeight = 4;
  EXPECT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  EXPECT_EQ(log.Lines("screen: duplication size 3x4 differs from desktop 4x3 (rotated?)"), 1) << log.Text();
  EXPECT_EQ(S().textureDesc.Width, 3u);
  EXPECT_EQ(S().textureDesc.Height, 4u);
}

TEST_F(ScriptedScreenDevice, AcquireReportsWhatTheFrameCarries) {
  const int64_t f = CounterFrequency();
  const int64_t threeAndAHalf = 3 * f + f / 2;
  struct Case {
    const char* name;
    ScriptedFrame frame;
    AcquireResult::Kind kind;
    uint32_t code;
    bool newImage;
    double presentTime;
    bool pointerMoved;
    Calls calls;
  };
  const Calls releasedFrame = {"ReleaseFrame", "release frame texture", "release resource"};
  auto then = [](Calls head, const Calls& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Case cases[] = {
      {"timed out", {DXGI_ERROR_WAIT_TIMEOUT}, AcquireResult::TimedOut, 0, false, 0.0, false, {"AcquireNextFrame"}},
      {"new image",
       {S_OK, threeAndAHalf, 0},
       AcquireResult::Acquired,
       0,
       true,
       3.5,
       false,
       then({"AcquireNextFrame", "QueryInterface ID3D11Texture2D", "GetDesc texture", "CopyResource"},
            releasedFrame)},
      {"image and pointer",
       {S_OK, threeAndAHalf, 7},
       AcquireResult::Acquired,
       0,
       true,
       3.5,
       true,
       then({"AcquireNextFrame", "QueryInterface ID3D11Texture2D", "GetDesc texture", "CopyResource"},
            releasedFrame)},
      {"pointer only",
       {S_OK, 0, 7},
       AcquireResult::Acquired,
       0,
       false,
       0.0,
       true,
       then({"AcquireNextFrame"}, releasedFrame)},
      {"resource without a texture",
       {S_OK, threeAndAHalf, 0, true, false},
       AcquireResult::Acquired,
       0,
       false,
       0.0,
       false,
       {"AcquireNextFrame", "QueryInterface ID3D11Texture2D", "ReleaseFrame", "release resource"}},
      {"no resource",
       {S_OK, threeAndAHalf, 0, false},
       AcquireResult::Acquired,
       0,
       false,
       0.0,
       false,
       {"AcquireNextFrame", "ReleaseFrame"}},
      {"lost",
       {DXGI_ERROR_ACCESS_LOST},
       AcquireResult::Lost,
       0x887A0026u,
       false,
       0.0,
       false,
       {"AcquireNextFrame", "release duplication 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S() = Script();
    std::unique_ptr<ScreenDevice> device = Make();
    ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
    S().frames.push_back(c.frame);
    S().calls.clear();
    const AcquireResult result = device->AcquireFrame(17);
    EXPECT_EQ(S().timeout, 17u);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.newImage, c.newImage);
    EXPECT_DOUBLE_EQ(result.presentTime, c.presentTime);
    EXPECT_EQ(result.pointerMoved, c.pointerMoved);
    EXPECT_EQ(S().calls, c.calls);
    if (c.newImage) {
      EXPECT_EQ(S().copyDestination, static_cast<ID3D11Resource*>(S().staging));
      EXPECT_EQ(S().copySource, static_cast<ID3D11Resource*>(S().frameTexture));
    }
    if (c.kind == AcquireResult::Lost) {
      // The last image stays readable; the next acquisition needs a new set-up.
      EXPECT_TRUE(device->HasImageCopy());
      S().calls.clear();
      EXPECT_EQ(device->AcquireFrame(17).kind, AcquireResult::Lost);
      EXPECT_EQ(S().calls, Calls{});
    }
  }
}

TEST_F(ScriptedScreenDevice, ARunMakesItsCallsInOrder) {
  {
    std::unique_ptr<ScreenDevice> device = Make(4, 3);
    ScriptImage(4, 3, 16);
    S().frames.push_back({S_OK, CounterFrequency(), 5});
    S().cursor = FakeCursor(0x1001);
    ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
    ASSERT_EQ(device->AcquireFrame(0).kind, AcquireResult::Acquired);
    ASSERT_TRUE(device->CopyImageToCanvas());
    device->FinishCanvas();
    EXPECT_EQ(device->AcquireFrame(30).kind, AcquireResult::TimedOut);
  }
  const Calls expected = {"D3D11CreateDevice", "QueryInterface IDXGIOutput1", "QueryInterface IDXGIOutput5",
                          "DuplicateOutput", "GetDesc", "CreateTexture2D", "AcquireNextFrame",
                          "QueryInterface ID3D11Texture2D", "GetDesc texture", "CopyResource", "ReleaseFrame",
                          "release frame texture", "release resource", "Map", "Unmap", "GetCursorInfo", "GetIconInfo",
                          "DrawIconEx", "AcquireNextFrame",
                          // The end of the run: the duplication, the context, the staging texture, the device.
                          "release duplication 1", "release context", "release staging 1", "release device",
                          // The display's own references, last.
                          "release output", "release adapter"};
  EXPECT_EQ(S().calls, expected);
}

}  // namespace
