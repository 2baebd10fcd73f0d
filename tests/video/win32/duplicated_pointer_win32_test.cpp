// The pointer on the duplication path, from the duplication's own reports: its shape at the
// output's scale, drawn where the duplication says, without asking GDI.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/video/win32/scripted_screen_fixture_win32.h"

namespace {

using namespace scripted_dxgi;

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Reads the image into the canvas, finishes it, and returns its 4 x 3 pixels.
std::vector<uint32_t> Finished(ScreenDevice& device) {
  EXPECT_TRUE(device.CopyImageToCanvas());
  device.FinishCanvas();
  std::vector<uint32_t> pixels(12);
  std::memcpy(pixels.data(), device.CanvasPixels(), 48);
  return pixels;
}

// The scripted image with the pixels at (x, y) replaced.
std::vector<uint32_t> ImageWith(const std::vector<std::pair<POINT, uint32_t>>& changes) {
  std::vector<uint32_t> pixels;
  for (UINT y = 0; y < 3; ++y) {
    for (UINT x = 0; x < 4; ++x) pixels.push_back(ImagePixel(x, y));
  }
  for (const auto& c : changes) pixels[c.first.y * 4 + c.first.x] = c.second;
  return pixels;
}

// A monochrome shape, 2 x 2 and white (AND masks clear, XOR masks set): its info counts the
// rows of both masks. Then the pointer leaves the output, comes back without a new shape, and
// takes a colour shape; once the duplication is lost, GDI's cursor is drawn again.
TEST_F(ScriptedScreenDevice, DuplicationsPointerIsDrawnFromItsShape) {
  std::unique_ptr<ScreenDevice> device = Make(4, 3);
  ScriptImage(4, 3, 16);
  S().cursor = FakeCursor(0x1001);
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  auto acquire = [&](const ScriptedFrame& frame) {
    S().frames.push_back(frame);
    S().calls.clear();
    const AcquireResult acquired = device->AcquireFrame(0);
    EXPECT_EQ(acquired.kind, AcquireResult::Acquired);
    EXPECT_TRUE(acquired.pointerMoved);
  };

  ScriptedFrame mono{S_OK, CounterFrequency(), 5};
  mono.pointerAt = {1, 0};
  mono.shapeInfo = {DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME, 2, 4, 4, {0, 0}};
  mono.shape = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0xC0, 0, 0, 0};
  acquire(mono);
  EXPECT_EQ(S().calls, (Calls{"AcquireNextFrame", "QueryInterface ID3D11Texture2D", "GetDesc texture", "CopyResource",
                              "GetFramePointerShape", "ReleaseFrame", "release frame texture", "release resource"}));
  EXPECT_EQ(Finished(*device), ImageWith({{{1, 0}, kWhite}, {{2, 0}, kWhite}, {{1, 1}, kWhite}, {{2, 1}, kWhite}}));
  EXPECT_FALSE(Called("GetCursorInfo"));

  ScriptedFrame away{S_OK, 0, 6};
  away.pointerVisible = FALSE;  // on another output
  acquire(away);
  EXPECT_EQ(Finished(*device), ImageWith({}));
  EXPECT_FALSE(Called("GetCursorInfo"));

  ScriptedFrame back{S_OK, 0, 7};
  back.pointerAt = {0, 1};
  acquire(back);
  EXPECT_FALSE(Called("GetFramePointerShape"));
  EXPECT_EQ(Finished(*device), ImageWith({{{0, 1}, kWhite}, {{1, 1}, kWhite}, {{0, 2}, kWhite}, {{1, 2}, kWhite}}));

  ScriptedFrame colour{S_OK, 0, 8};
  colour.pointerAt = {3, 2};  // its right and lower parts lie beyond the canvas
  colour.shapeInfo = {DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR, 2, 2, 8, {0, 0}};
  const uint32_t argb[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
  colour.shape.resize(16);
  std::memcpy(colour.shape.data(), argb, 16);
  acquire(colour);
  EXPECT_EQ(Finished(*device), ImageWith({{{3, 2}, 0xFF102030u}}));
  EXPECT_FALSE(Called("GetCursorInfo"));

  S().frames.push_back({DXGI_ERROR_ACCESS_LOST});
  EXPECT_EQ(device->AcquireFrame(0).kind, AcquireResult::Lost);
  S().calls.clear();
  device->FinishCanvas();
  EXPECT_TRUE(Called("GetCursorInfo"));
  EXPECT_TRUE(Called("DrawIconEx"));
}

}  // namespace
