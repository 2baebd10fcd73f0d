#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/video/x11/xvfb_server.h"
#include "video/display_list.h"

namespace {

class XvfbDisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbServer::Available()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(server_.Start("1920x1080x24")) << "Xvfb gave no display number";
  }
  XvfbServer server_;
};

TEST_F(XvfbDisplayTest, ListsRandrMonitorsPrimaryFirst) {
  // A fresh server reports one monitor covering its screen.
  std::vector<DisplayInfo> one = ListDisplays();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].id, 1);
  EXPECT_EQ(one[0].name, "Main display");
  EXPECT_EQ(one[0].width, 1920);
  EXPECT_EQ(one[0].height, 1080);

  // Two monitors side by side; the right one is primary (the * marks it), so it comes first.
  ASSERT_EQ(RunProgram({"xrandr", "--setmonitor", "MON-A", "960/254x1080/286+0+0", "screen"}), 0);
  ASSERT_EQ(RunProgram({"xrandr", "--setmonitor", "*MON-B", "960/254x1080/286+960+0", "none"}), 0);
  const std::vector<DisplayInfo> two = ListDisplays();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].id, 1);
  EXPECT_EQ(two[0].name, "Main display");
  EXPECT_EQ(two[0].left, 960);
  EXPECT_EQ(two[0].top, 0);
  EXPECT_EQ(two[0].width, 960);
  EXPECT_EQ(two[0].height, 1080);
  EXPECT_EQ(two[0].deviceName, "MON-B");
  EXPECT_EQ(two[1].id, 2);
  EXPECT_EQ(two[1].name, "Display 2");
  EXPECT_EQ(two[1].left, 0);
  EXPECT_EQ(two[1].width, 960);
  EXPECT_EQ(two[1].deviceName, "MON-A");

  // The capture view has the same entries in the same order.
  const std::vector<DisplayTarget> targets = EnumerateDisplays();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].left, 960);
  EXPECT_EQ(targets[1].name, "Display 2");
}

TEST(DisplayListX11, NoReachableDisplayGivesAnEmptyList) {
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  unsetenv("DISPLAY");
  EXPECT_TRUE(ListDisplays().empty());
  if (old) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
