#include <gtest/gtest.h>

#include <cwchar>

#include "base/text.h"

#include "video/display_list.h"
#include "video/win32/display_output_win32.h"

namespace {

// The system's own outputs (under Wine: one primary output of the X screen).
TEST(DisplayListWin32, ListsAttachedOutputsWithTheirReferences) {
  const std::vector<DisplayTarget> targets = EnumerateDisplays();
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets[0].id, 1);
  EXPECT_EQ(targets[0].name, "Main display");
  EXPECT_GT(targets[0].width, 0);
  EXPECT_GT(targets[0].height, 0);
  for (const DisplayTarget& t : targets) {
    ASSERT_NE(t.output, nullptr);
    EXPECT_NE(t.output->adapter.Get(), nullptr);
    EXPECT_NE(t.output->output.Get(), nullptr);
  }
  // The primary monitor's rectangle starts at the desktop origin; its output has the GDI
  // device name that the system gives it.
  EXPECT_EQ(targets[0].left, 0);
  EXPECT_EQ(targets[0].top, 0);
  DXGI_OUTPUT_DESC desc = {};
  ASSERT_TRUE(SUCCEEDED(targets[0].output->output->GetDesc(&desc)));
  EXPECT_EQ(targets[0].deviceName, ToUtf8(WideString(desc.DeviceName, desc.DeviceName + wcslen(desc.DeviceName))));
  EXPECT_EQ(targets[0].deviceName.rfind("\\\\.\\DISPLAY", 0), 0u) << targets[0].deviceName;

  const std::vector<DisplayInfo> plain = ListDisplays();
  ASSERT_EQ(plain.size(), targets.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i].id, targets[i].id);
    EXPECT_EQ(plain[i].width, targets[i].width);
    EXPECT_EQ(plain[i].left, targets[i].left);
    EXPECT_EQ(plain[i].deviceName, targets[i].deviceName);
  }
}

// A copy holds references of its own: the original may go first.
TEST(DisplayListWin32, CopiedTargetKeepsItsOutput) {
  std::vector<DisplayTarget> targets = EnumerateDisplays();
  ASSERT_FALSE(targets.empty());
  DisplayTarget copy = targets[0];
  targets.clear();
  ASSERT_NE(copy.output, nullptr);
  ASSERT_NE(copy.output->output.Get(), nullptr);
  DXGI_OUTPUT_DESC desc = {};
  EXPECT_TRUE(SUCCEEDED(copy.output->output->GetDesc(&desc)));
  EXPECT_EQ(desc.DesktopCoordinates.right - desc.DesktopCoordinates.left, copy.width);
}

}  // namespace
