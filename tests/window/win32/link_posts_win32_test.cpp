#include <gtest/gtest.h>

#include "window/posted_text.h"
#include "window/win32/link_posts_win32.h"

namespace {

HWND MakeWindow() {
  return CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

TEST(LinkPosts, ReachALiveWindowWithTheirText) {
  HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  const int64_t before = LivePostedTexts();
  ASSERT_TRUE(PostLinkState(window, true, "192.168.1.23"));
  ASSERT_TRUE(PostLinkCommand(window, R"({"cmd":"status"})"));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, window, WM_LINK_STATE, WM_LINK_STATE, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_EQ(LinkTextOf(msg.lParam), "192.168.1.23");
  FreeLinkText(msg.lParam);
  ASSERT_TRUE(PeekMessageW(&msg, window, WM_LINK_COMMAND, WM_LINK_COMMAND, PM_REMOVE));
  EXPECT_EQ(LinkTextOf(msg.lParam), R"({"cmd":"status"})");
  FreeLinkText(msg.lParam);
  EXPECT_EQ(LivePostedTexts(), before);
  EXPECT_EQ(LinkTextOf(0), "");
  DestroyWindow(window);
}

TEST(LinkPosts, FailedPostsToAGoneWindowFreeTheirCopy) {
  HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  DestroyWindow(window);
  const int64_t before = LivePostedTexts();
  EXPECT_FALSE(PostLinkState(window, false, ""));
  EXPECT_FALSE(PostLinkCommand(window, R"({"cmd":"display","id":2})"));
  EXPECT_FALSE(PostLinkState(nullptr, true, "::1"));  // no window yet
  EXPECT_EQ(LivePostedTexts(), before);
}

TEST(LinkPosts, CopiesStillQueuedAtDestroyAreFreed) {
  HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  const int64_t before = LivePostedTexts();
  ASSERT_TRUE(PostLinkState(window, true, "10.0.0.2"));
  ASSERT_TRUE(PostLinkCommand(window, "{}"));
  EXPECT_EQ(LivePostedTexts(), before + 2);
  DiscardQueuedLinkTexts(window);
  EXPECT_EQ(LivePostedTexts(), before);
  DestroyWindow(window);
}

}  // namespace
