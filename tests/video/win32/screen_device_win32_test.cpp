// The Windows screen device against scripted DXGI and Direct3D objects and a scripted pointer:
// set-up, acquisition, the copy to the canvas and the cursor, each call checked in its order.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/log_capture.h"
#include "tests/video/win32/scripted_dxgi_win32.h"

namespace {

using namespace scripted_dxgi;

std::string TestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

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
    const char* logLine;  // null: the failure is silent
    Calls calls;
  };
  const Case cases[] = {
      {"device",
       [] { S().createDevice = E_FAIL; },
       0x80004005u,
       "screen: D3D11CreateDevice 0x80004005",
       {"D3D11CreateDevice"}},
      {"no IDXGIOutput1",
       [] { S().offerOutput1 = false; },
       0x80004002u,
       nullptr,
       {"D3D11CreateDevice", "QueryInterface IDXGIOutput1"}},
      {"duplicate",
       [] { S().duplicateOutput = E_ACCESSDENIED; },
       0x80070005u,
       "screen: DuplicateOutput 0x80070005",
       {"D3D11CreateDevice", "QueryInterface IDXGIOutput1", "QueryInterface IDXGIOutput5", "DuplicateOutput"}},
      {"texture",
       [] { S().createTexture = E_OUTOFMEMORY; },
       0x8007000Eu,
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
    EXPECT_EQ(result.kind, DuplicationResult::Failed);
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

TEST_F(ScriptedScreenDevice, CopyTakesRowsByPitchClippedToTheSmallerSize) {
  struct Case {
    const char* name;
    UINT width;
    UINT height;
    UINT rowPitch;
  };
  // The canvas is 4 x 3.
  const Case cases[] = {
      {"same size", 4, 3, 16},
      {"pitch wider than the row", 4, 3, 64},
      {"narrower and taller", 3, 4, 16},
      {"wider and shorter", 6, 2, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S() = Script();
    ScriptImage(c.width, c.height, c.rowPitch);
    std::unique_ptr<ScreenDevice> device = Make(4, 3);
    ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
    uint8_t* canvas = device->CanvasPixels();
    ASSERT_NE(canvas, nullptr);
    std::memset(canvas, kCanvasFill, 4 * 3 * 4);
    S().calls.clear();
    ASSERT_TRUE(device->CopyImageToCanvas());
    EXPECT_EQ(S().calls, (Calls{"Map", "Unmap"}));
    EXPECT_EQ(S().mapped, static_cast<ID3D11Resource*>(S().staging));
    EXPECT_EQ(S().mapSubresource, 0u);
    EXPECT_EQ(S().mapType, D3D11_MAP_READ);
    EXPECT_EQ(S().mapFlags, 0u);
    for (UINT y = 0; y < 3; ++y) {
      for (UINT x = 0; x < 4; ++x) {
        uint32_t got = 0;
        std::memcpy(&got, canvas + (y * 4 + x) * 4, 4);
        const bool inside = x < c.width && y < c.height;
        const uint32_t kept = kCanvasFill * 0x01010101u;
        EXPECT_EQ(got, inside ? ImagePixel(x, y) : kept) << x << "," << y;
      }
    }
  }
}

TEST_F(ScriptedScreenDevice, NothingIsCopiedWithoutAMappedImage) {
  std::unique_ptr<ScreenDevice> device = Make(4, 3);
  uint8_t* canvas = device->CanvasPixels();
  ASSERT_NE(canvas, nullptr);
  std::memset(canvas, kCanvasFill, 4 * 3 * 4);
  const std::vector<uint8_t> before(canvas, canvas + 4 * 3 * 4);

  // No set-up yet: no image copy to read.
  EXPECT_FALSE(device->CopyImageToCanvas());
  EXPECT_EQ(S().calls, Calls{});

  ScriptImage(4, 3, 16);
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  S().map = DXGI_ERROR_DEVICE_REMOVED;
  S().calls.clear();
  EXPECT_FALSE(device->CopyImageToCanvas());
  EXPECT_EQ(S().calls, Calls{"Map"});
  EXPECT_EQ(std::vector<uint8_t>(canvas, canvas + 4 * 3 * 4), before);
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

TEST_F(ScriptedScreenDevice, CursorIsDrawnAtThePointerLessHotSpotAndDisplayOrigin) {
  struct Case {
    const char* name;
    int32_t left;
    int32_t top;
    POINT pointer;
    int x;
    int y;
  };
  const Case cases[] = {
      {"primary", 0, 0, {40, 30}, 35, 23},
      {"right of the primary", 1920, 0, {1960, 30}, 35, 23},
      {"left of and above the primary", -200, -100, {-160, -70}, 35, 23},
      {"on another display", 0, 0, {2500, 30}, 2495, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S() = Script();
    std::unique_ptr<ScreenDevice> device = Make(200, 100, c.left, c.top);
    S().cursor = FakeCursor(0x1001);
    S().pointer = c.pointer;
    S().hotSpotX = 5;
    S().hotSpotY = 7;
    device->FinishCanvas();
    EXPECT_EQ(S().cursorInfoSize, 24u);
    ASSERT_EQ(S().draws.size(), 1u);
    const DrawCall& d = S().draws[0];
    EXPECT_EQ(d.x, c.x);
    EXPECT_EQ(d.y, c.y);
    EXPECT_EQ(d.icon, S().cursor);
    EXPECT_EQ(GetObjectType(d.dc), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(d.width, 0);
    EXPECT_EQ(d.height, 0);
    EXPECT_EQ(d.step, 0u);
    EXPECT_EQ(d.brush, nullptr);
    EXPECT_EQ(d.flags, static_cast<UINT>(DI_NORMAL));
    // The bitmaps GetIconInfo made are gone.
    ASSERT_EQ(S().iconBitmaps.size(), 2u);
    for (HBITMAP b : S().iconBitmaps) EXPECT_EQ(GetObjectType(b), 0u);
  }
}

TEST_F(ScriptedScreenDevice, CursorIsLeftOutWhenNoneShows) {
  struct Case {
    const char* name;
    BOOL info;
    DWORD flags;
    HCURSOR cursor;
  };
  const Case cases[] = {
      {"no cursor information", FALSE, CURSOR_SHOWING, FakeCursor(0x1001)},
      {"hidden", TRUE, 0, FakeCursor(0x1001)},
      {"suppressed, not showing", TRUE, CURSOR_SUPPRESSED, FakeCursor(0x1001)},
      {"no handle", TRUE, CURSOR_SHOWING, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S() = Script();
    std::unique_ptr<ScreenDevice> device = Make(200, 100);
    S().cursorInfo = c.info;
    S().cursorFlags = c.flags;
    S().cursor = c.cursor;
    device->FinishCanvas();
    EXPECT_EQ(S().calls, Calls{"GetCursorInfo"});
  }
}

TEST_F(ScriptedScreenDevice, HotSpotIsReadOncePerCursorShape) {
  std::unique_ptr<ScreenDevice> device = Make(200, 100);
  S().pointer = {50, 50};
  auto frameWith = [&](uintptr_t cursor, DWORD hotX, DWORD hotY, BOOL answers) {
    S().cursor = FakeCursor(cursor);
    S().hotSpotX = hotX;
    S().hotSpotY = hotY;
    S().iconInfo = answers;
    S().calls.clear();
    S().draws.clear();
    device->FinishCanvas();
    EXPECT_EQ(S().draws.size(), 1u);
    return S().draws.empty() ? POINT{-1, -1} : POINT{S().draws[0].x, S().draws[0].y};
  };
  auto asked = [] { return S().calls == Calls{"GetCursorInfo", "GetIconInfo", "DrawIconEx"}; };

  POINT at = frameWith(0xA, 5, 7, TRUE);
  EXPECT_TRUE(asked());
  EXPECT_EQ(at.x, 45);
  EXPECT_EQ(at.y, 43);
  // Same shape: the cached hot spot, even if the system would now say otherwise.
  at = frameWith(0xA, 9, 9, TRUE);
  EXPECT_FALSE(asked());
  EXPECT_EQ(at.x, 45);
  // A new shape is asked once.
  at = frameWith(0xB, 1, 2, TRUE);
  EXPECT_TRUE(asked());
  EXPECT_EQ(at.x, 49);
  EXPECT_EQ(at.y, 48);
  // A shape whose hot spot cannot be read keeps the last one and is not asked again.
  at = frameWith(0xC, 20, 20, FALSE);
  EXPECT_TRUE(asked());
  EXPECT_EQ(at.x, 49);
  at = frameWith(0xC, 20, 20, TRUE);
  EXPECT_FALSE(asked());
  EXPECT_EQ(at.x, 49);
  // Only the last shape is remembered.
  at = frameWith(0xA, 5, 7, TRUE);
  EXPECT_TRUE(asked());
  EXPECT_EQ(at.x, 45);
  for (HBITMAP b : S().iconBitmaps) EXPECT_EQ(GetObjectType(b), 0u);
}

}  // namespace
