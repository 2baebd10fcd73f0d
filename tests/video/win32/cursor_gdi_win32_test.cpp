// The Windows screen device's cursor against a scripted pointer: where it is drawn, when it is
// left out, and how often its hot spot is read.
#include <gtest/gtest.h>

#include <memory>

#include "tests/video/win32/scripted_screen_fixture_win32.h"

namespace {

using namespace scripted_dxgi;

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
