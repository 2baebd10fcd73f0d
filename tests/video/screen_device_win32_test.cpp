// The Windows screen device against scripted DXGI and Direct3D objects and a scripted pointer:
// each object records the calls made on it (and its own release) in one list, so that tests
// see what is called, with what, and in which order.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "tests/com_object_win32.h"
#include "tests/log_capture.h"
#include "tests/video/unimplemented_dxgi_win32.h"
#include "video/display_output_win32.h"
#include "video/screen_device_win32.h"

namespace {

using Calls = std::vector<std::string>;

struct ScriptedFrame {
  HRESULT result = S_OK;
  int64_t presentTime = 0;  // counter ticks
  int64_t mouseUpdateTime = 0;
  bool resource = true;
  bool resourceIsTexture = true;
};

struct DrawCall {
  HDC dc;
  int x;
  int y;
  HICON icon;
  int width;
  int height;
  UINT step;
  HBRUSH brush;
  UINT flags;
};

struct Script {
  // Behaviour.
  HRESULT createDevice = S_OK;
  bool offerOutput1 = true;
  HRESULT duplicateOutput = S_OK;
  UINT modeWidth = 4;
  UINT modeHeight = 3;
  HRESULT createTexture = S_OK;
  std::deque<ScriptedFrame> frames;  // none left: the acquisition times out
  HRESULT map = S_OK;
  UINT rowPitch = 0;
  std::vector<uint8_t> image;
  BOOL cursorInfo = TRUE;
  DWORD cursorFlags = CURSOR_SHOWING;
  HCURSOR cursor = nullptr;
  POINT pointer = {0, 0};
  BOOL iconInfo = TRUE;
  DWORD hotSpotX = 0;
  DWORD hotSpotY = 0;

  // Record.
  Calls calls;
  IDXGIAdapter* deviceAdapter = nullptr;
  D3D_DRIVER_TYPE driverType = D3D_DRIVER_TYPE_HARDWARE;
  HMODULE softwareModule = nullptr;
  UINT deviceFlags = 0;
  const D3D_FEATURE_LEVEL* featureLevels = nullptr;
  UINT featureLevelCount = 99;
  UINT sdkVersion = 0;
  ID3D11Device* device = nullptr;
  IUnknown* duplicatedWith = nullptr;
  D3D11_TEXTURE2D_DESC textureDesc = {};
  bool initialData = false;
  ID3D11Texture2D* staging = nullptr;
  int stagingCount = 0;
  int duplicationCount = 0;
  ID3D11Texture2D* frameTexture = nullptr;
  UINT timeout = 0;
  ID3D11Resource* copyDestination = nullptr;
  ID3D11Resource* copySource = nullptr;
  ID3D11Resource* mapped = nullptr;
  UINT mapSubresource = 99;
  D3D11_MAP mapType = D3D11_MAP_WRITE;
  UINT mapFlags = 99;
  DWORD cursorInfoSize = 0;
  std::vector<HBITMAP> iconBitmaps;
  std::vector<DrawCall> draws;
};

Script& S() {
  static Script script;
  return script;
}

void Record(const std::string& call) { S().calls.push_back(call); }

// A double whose own release is recorded by name.
template <typename Base>
class Counted : public ComObject<Base> {
 public:
  explicit Counted(std::string name) : name_(std::move(name)) {}
  ~Counted() override { Record("release " + name_); }

 private:
  std::string name_;
};

class ScriptedAdapter : public Counted<UnimplementedDXGIAdapter1> {
 public:
  ScriptedAdapter() : Counted("adapter") {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(IDXGIAdapter) || iid == __uuidof(IDXGIAdapter1)) return static_cast<IDXGIAdapter1*>(this);
    return nullptr;
  }
};

class ScriptedTexture : public Counted<UnimplementedD3D11Texture2D> {
 public:
  explicit ScriptedTexture(std::string name) : Counted(std::move(name)) {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(ID3D11Resource) || iid == __uuidof(ID3D11Texture2D))
      return static_cast<ID3D11Texture2D*>(this);
    return nullptr;
  }
};

// What AcquireNextFrame hands out: a DXGI resource behind which the frame's texture sits.
class ScriptedResource : public Counted<UnimplementedDXGIResource> {
 public:
  explicit ScriptedResource(bool isTexture) : Counted("resource") {
    if (isTexture) texture_ = new ScriptedTexture("frame texture");
    S().frameTexture = texture_;
  }
  ~ScriptedResource() override {
    if (texture_ != nullptr) texture_->Release();
  }
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(IDXGIResource)) return static_cast<IDXGIResource*>(this);
    if (iid == __uuidof(ID3D11Texture2D)) {
      Record("QueryInterface ID3D11Texture2D");
      return texture_ != nullptr ? static_cast<ID3D11Texture2D*>(texture_) : nullptr;
    }
    return nullptr;
  }

 private:
  ScriptedTexture* texture_ = nullptr;
};

class ScriptedDuplication : public Counted<UnimplementedDXGIOutputDuplication> {
 public:
  ScriptedDuplication() : Counted("duplication " + std::to_string(++S().duplicationCount)) {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(IDXGIOutputDuplication)) return static_cast<IDXGIOutputDuplication*>(this);
    return nullptr;
  }
  void STDMETHODCALLTYPE GetDesc(DXGI_OUTDUPL_DESC* desc) override {
    Record("GetDesc");
    *desc = {};
    desc->ModeDesc.Width = S().modeWidth;
    desc->ModeDesc.Height = S().modeHeight;
    desc->ModeDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  }
  HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT timeout, DXGI_OUTDUPL_FRAME_INFO* info,
                                             IDXGIResource** resource) override {
    Record("AcquireNextFrame");
    S().timeout = timeout;
    *resource = nullptr;
    if (S().frames.empty()) return DXGI_ERROR_WAIT_TIMEOUT;
    const ScriptedFrame frame = S().frames.front();
    S().frames.pop_front();
    if (frame.result != S_OK) return frame.result;
    info->LastPresentTime.QuadPart = frame.presentTime;
    info->LastMouseUpdateTime.QuadPart = frame.mouseUpdateTime;
    if (frame.resource) *resource = new ScriptedResource(frame.resourceIsTexture);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseFrame() override {
    Record("ReleaseFrame");
    return S_OK;
  }
};

class ScriptedOutput : public Counted<UnimplementedDXGIOutput1> {
 public:
  ScriptedOutput() : Counted("output") {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(IDXGIObject) || iid == __uuidof(IDXGIOutput)) return static_cast<IDXGIOutput*>(this);
    if (iid == __uuidof(IDXGIOutput1)) {
      Record("QueryInterface IDXGIOutput1");
      return S().offerOutput1 ? static_cast<IDXGIOutput1*>(this) : nullptr;
    }
    return nullptr;
  }
  HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown* device, IDXGIOutputDuplication** out) override {
    Record("DuplicateOutput");
    S().duplicatedWith = device;
    *out = nullptr;
    if (FAILED(S().duplicateOutput)) return S().duplicateOutput;
    *out = new ScriptedDuplication();
    return S_OK;
  }
};

class ScriptedDevice : public Counted<UnimplementedD3D11Device> {
 public:
  ScriptedDevice() : Counted("device") {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(ID3D11Device)) return static_cast<ID3D11Device*>(this);
    return nullptr;
  }
  HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                            ID3D11Texture2D** out) override {
    Record("CreateTexture2D");
    S().textureDesc = *desc;
    S().initialData = data != nullptr;
    *out = nullptr;
    if (FAILED(S().createTexture)) return S().createTexture;
    auto* texture = new ScriptedTexture("staging " + std::to_string(++S().stagingCount));
    S().staging = texture;
    *out = texture;
    return S_OK;
  }
};

class ScriptedContext : public Counted<UnimplementedD3D11DeviceContext> {
 public:
  ScriptedContext() : Counted("context") {}
  void* Offer(REFIID iid) override {
    if (iid == __uuidof(ID3D11DeviceContext)) return static_cast<ID3D11DeviceContext*>(this);
    return nullptr;
  }
  void STDMETHODCALLTYPE CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override {
    Record("CopyResource");
    S().copyDestination = destination;
    S().copySource = source;
  }
  HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                D3D11_MAPPED_SUBRESOURCE* mapped) override {
    Record("Map");
    S().mapped = resource;
    S().mapSubresource = subresource;
    S().mapType = type;
    S().mapFlags = flags;
    if (FAILED(S().map)) return S().map;
    mapped->pData = S().image.data();
    mapped->RowPitch = S().rowPitch;
    mapped->DepthPitch = S().rowPitch * S().modeHeight;
    return S_OK;
  }
  void STDMETHODCALLTYPE Unmap(ID3D11Resource*, UINT) override { Record("Unmap"); }
};

HRESULT WINAPI ScriptedCreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE software, UINT flags,
                                    const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdk, ID3D11Device** device,
                                    D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
  Record("D3D11CreateDevice");
  Script& s = S();
  s.deviceAdapter = adapter;
  s.driverType = type;
  s.softwareModule = software;
  s.deviceFlags = flags;
  s.featureLevels = levels;
  s.featureLevelCount = levelCount;
  s.sdkVersion = sdk;
  if (device) *device = nullptr;
  if (context) *context = nullptr;
  if (FAILED(s.createDevice)) return s.createDevice;
  s.device = new ScriptedDevice();
  *device = s.device;
  *context = new ScriptedContext();
  if (level) *level = D3D_FEATURE_LEVEL_11_0;
  return S_OK;
}

BOOL WINAPI ScriptedGetCursorInfo(PCURSORINFO info) {
  Record("GetCursorInfo");
  S().cursorInfoSize = info->cbSize;
  if (!S().cursorInfo) return FALSE;
  info->flags = S().cursorFlags;
  info->hCursor = S().cursor;
  info->ptScreenPos = S().pointer;
  return TRUE;
}

// Like the system's, each successful answer hands over two bitmaps the caller must delete.
BOOL WINAPI ScriptedGetIconInfo(HICON, PICONINFO info) {
  Record("GetIconInfo");
  if (!S().iconInfo) return FALSE;
  *info = {};
  info->fIcon = FALSE;
  info->xHotspot = S().hotSpotX;
  info->yHotspot = S().hotSpotY;
  info->hbmMask = CreateBitmap(32, 64, 1, 1, nullptr);
  info->hbmColor = CreateBitmap(32, 32, 1, 32, nullptr);
  S().iconBitmaps.push_back(info->hbmMask);
  S().iconBitmaps.push_back(info->hbmColor);
  return TRUE;
}

BOOL WINAPI ScriptedDrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH brush,
                               UINT flags) {
  Record("DrawIconEx");
  S().draws.push_back({dc, x, y, icon, width, height, step, brush, flags});
  return TRUE;
}

HCURSOR FakeCursor(uintptr_t value) { return reinterpret_cast<HCURSOR>(value); }

// Pixel x of row r of the scripted image: distinct bytes that tell row and column apart.
uint32_t ImagePixel(UINT x, UINT r) { return 0xFF000000u | (r << 16) | (x << 8) | 0x5Au; }
constexpr uint8_t kPadding = 0xEE;
constexpr uint8_t kCanvasFill = 0x11;

class ScriptedScreenDevice : public ::testing::Test {
 protected:
  void SetUp() override { S() = Script(); }
  void TearDown() override { S() = Script(); }

  std::unique_ptr<ScreenDevice> Make(int32_t width = 4, int32_t height = 3, int32_t left = 0, int32_t top = 0) {
    DisplayTarget target;
    target.id = 1;
    target.name = "Main display";
    target.width = width;
    target.height = height;
    target.left = left;
    target.top = top;
    auto output = std::make_shared<DisplayOutput>();
    adapter_ = new ScriptedAdapter();
    *output->adapter.Put() = adapter_;
    *output->output.Put() = new ScriptedOutput();
    target.output = output;
    ScreenSystemCalls calls;
    calls.createDevice = &ScriptedCreateDevice;
    calls.getCursorInfo = &ScriptedGetCursorInfo;
    calls.getIconInfo = &ScriptedGetIconInfo;
    calls.drawIconEx = &ScriptedDrawIconEx;
    std::unique_ptr<ScreenDevice> device = CreateWin32ScreenDevice(target, calls);
    EXPECT_TRUE(device->OpenCanvas(width, height));
    return device;
  }

  // The staging texture's rows, rowPitch bytes apart, padding after each row's pixels.
  static void ScriptImage(UINT width, UINT height, UINT rowPitch) {
    S().modeWidth = width;
    S().modeHeight = height;
    S().rowPitch = rowPitch;
    S().image.assign(static_cast<size_t>(rowPitch) * height, kPadding);
    for (UINT r = 0; r < height; ++r) {
      for (UINT x = 0; x < width; ++x) {
        const uint32_t p = ImagePixel(x, r);
        std::memcpy(&S().image[static_cast<size_t>(r) * rowPitch + x * 4], &p, 4);
      }
    }
  }

  ScriptedAdapter* adapter_ = nullptr;
};

std::string TestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

TEST_F(ScriptedScreenDevice, SetUpMakesTheDuplicationOnTheDisplaysAdapterAndReusesTheDevice) {
  std::unique_ptr<ScreenDevice> device = Make();
  LogCapture log(TestName());
  EXPECT_FALSE(device->HasImageCopy());

  const DuplicationResult first = device->SetUpDuplication();
  EXPECT_EQ(first.kind, DuplicationResult::Ok);
  EXPECT_EQ(S().calls, (Calls{"D3D11CreateDevice", "QueryInterface IDXGIOutput1", "DuplicateOutput", "GetDesc",
                              "CreateTexture2D"}));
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

  // After a loss: the old duplication goes first, the device stays, the texture is renewed.
  S().calls.clear();
  const DuplicationResult second = device->SetUpDuplication();
  EXPECT_EQ(second.kind, DuplicationResult::Ok);
  EXPECT_EQ(S().calls, (Calls{"release duplication 1", "QueryInterface IDXGIOutput1", "DuplicateOutput", "GetDesc",
                              "release staging 1", "CreateTexture2D"}));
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
       {"D3D11CreateDevice", "QueryInterface IDXGIOutput1", "DuplicateOutput"}},
      {"texture",
       [] { S().createTexture = E_OUTOFMEMORY; },
       0x8007000Eu,
       nullptr,
       {"D3D11CreateDevice", "QueryInterface IDXGIOutput1", "DuplicateOutput", "GetDesc", "CreateTexture2D",
        "release duplication 1"}},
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
       then({"AcquireNextFrame", "QueryInterface ID3D11Texture2D", "CopyResource"}, releasedFrame)},
      {"image and pointer",
       {S_OK, threeAndAHalf, 7},
       AcquireResult::Acquired,
       0,
       true,
       3.5,
       true,
       then({"AcquireNextFrame", "QueryInterface ID3D11Texture2D", "CopyResource"}, releasedFrame)},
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
  const Calls expected = {"D3D11CreateDevice", "QueryInterface IDXGIOutput1", "DuplicateOutput", "GetDesc",
                          "CreateTexture2D", "AcquireNextFrame", "QueryInterface ID3D11Texture2D", "CopyResource",
                          "ReleaseFrame", "release frame texture", "release resource", "Map", "Unmap",
                          "GetCursorInfo", "GetIconInfo", "DrawIconEx", "AcquireNextFrame",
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
