#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "video/display_order.h"

namespace {

struct Expected {
  size_t source;
  int32_t id;
  std::string name;
  int32_t left, top, width, height;
};

struct OrderCase {
  const char* label;
  std::vector<EnumeratedOutput> outputs;
  std::vector<Expected> expected;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.label; }

EnumeratedOutput Output(int32_t adapter, int32_t output, DesktopRect rect, bool primary, bool attached = true) {
  EnumeratedOutput e;
  e.adapterIndex = adapter;
  e.outputIndex = output;
  e.attached = attached;
  e.desktop = rect;
  e.primary = primary;
  return e;
}

class DisplayOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(DisplayOrderTest, SortsAndNumbers) {
  const OrderCase& c = GetParam();
  const std::vector<OrderedDisplay> list = OrderDisplays(c.outputs);
  ASSERT_EQ(list.size(), c.expected.size());
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    const Expected& e = c.expected[i];
    EXPECT_EQ(list[i].source, e.source);
    EXPECT_EQ(list[i].info.id, e.id);
    EXPECT_EQ(list[i].info.name, e.name);
    EXPECT_EQ(list[i].info.left, e.left);
    EXPECT_EQ(list[i].info.top, e.top);
    EXPECT_EQ(list[i].info.width, e.width);
    EXPECT_EQ(list[i].info.height, e.height);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayOrderTest,
    testing::Values(
        OrderCase{
            "one monitor", {Output(0, 0, {0, 0, 1920, 1080}, true)}, {{0, 1, "Main display", 0, 0, 1920, 1080}}},
        OrderCase{"primary is the second output of the first adapter",
                  {Output(0, 0, {-1920, 0, 0, 1080}, false), Output(0, 1, {0, 0, 2560, 1440}, true),
                   Output(1, 0, {2560, 0, 3840, 1024}, false)},
                  {{1, 1, "Main display", 0, 0, 2560, 1440},
                   {0, 2, "Display 2", -1920, 0, 1920, 1080},
                   {2, 3, "Display 3", 2560, 0, 1280, 1024}}},
        OrderCase{"two adapters, no primary readable",
                  {Output(0, 0, {0, 0, 1920, 1080}, false), Output(0, 1, {1920, 0, 3840, 1080}, false),
                   Output(1, 0, {3840, 0, 5760, 1080}, false)},
                  {{0, 1, "Main display", 0, 0, 1920, 1080},
                   {1, 2, "Display 2", 1920, 0, 1920, 1080},
                   {2, 3, "Display 3", 3840, 0, 1920, 1080}}},
        OrderCase{"an output not attached to the desktop uses no id",
                  {Output(0, 0, {0, 0, 1920, 1080}, false), Output(0, 1, {1920, 0, 3840, 1080}, true, false),
                   Output(0, 2, {1920, 0, 3200, 1024}, true)},
                  {{2, 1, "Main display", 1920, 0, 1280, 1024}, {0, 2, "Display 2", 0, 0, 1920, 1080}}},
        OrderCase{"monitor left of and above the primary",
                  {Output(0, 0, {0, 0, 1920, 1080}, true), Output(0, 1, {-1280, -200, 0, 824}, false)},
                  {{0, 1, "Main display", 0, 0, 1920, 1080}, {1, 2, "Display 2", -1280, -200, 1280, 1024}}},
        OrderCase{"portrait monitor reports the as-shown size",
                  {Output(0, 0, {0, 0, 1920, 1080}, true), Output(0, 1, {1920, 0, 3000, 1920}, false)},
                  {{0, 1, "Main display", 0, 0, 1920, 1080}, {1, 2, "Display 2", 1920, 0, 1080, 1920}}},
        OrderCase{"no attached output", {Output(0, 0, {0, 0, 1920, 1080}, true, false)}, {}},
        OrderCase{"nothing enumerated", {}, {}}),
    [](const testing::TestParamInfo<OrderCase>& param) {
      std::string name;
      for (const char* p = param.param.label; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(DisplayOrder, TenOrMoreDisplaysKeepOrderAndNameWithoutLeadingZeros) {
  std::vector<EnumeratedOutput> outputs;
  constexpr int32_t kCount = 12;
  constexpr int32_t kPrimary = 7;
  for (int32_t i = 0; i < kCount; ++i) {
    outputs.push_back(Output(i / 4, i % 4, {i * 100, 0, i * 100 + 100, 50}, i == kPrimary));
  }
  const std::vector<OrderedDisplay> list = OrderDisplays(outputs);
  ASSERT_EQ(list.size(), static_cast<size_t>(kCount));
  EXPECT_EQ(list[0].source, static_cast<size_t>(kPrimary));
  std::vector<size_t> rest;
  for (size_t i = 1; i < list.size(); ++i) rest.push_back(list[i].source);
  EXPECT_EQ(rest, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11}));
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].info.id, static_cast<int32_t>(i + 1));
  EXPECT_EQ(list[0].info.name, "Main display");
  EXPECT_EQ(list[8].info.name, "Display 9");
  EXPECT_EQ(list[9].info.name, "Display 10");
  EXPECT_EQ(list[11].info.name, "Display 12");
}

TEST(DisplayOrder, WholeScreenEntryOnlyWithArea) {
  const auto whole = WholeScreenEntry(-1920, -10, 3840, 1090);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->id, 1);
  EXPECT_EQ(whole->name, "Main display");
  EXPECT_EQ(whole->left, -1920);
  EXPECT_EQ(whole->top, -10);
  EXPECT_EQ(whole->width, 3840);
  EXPECT_EQ(whole->height, 1090);

  EXPECT_FALSE(WholeScreenEntry(0, 0, 0, 1080).has_value());
  EXPECT_FALSE(WholeScreenEntry(0, 0, 1920, 0).has_value());
  EXPECT_FALSE(WholeScreenEntry(0, 0, -5, 1080).has_value());
}

}  // namespace
