#include <gtest/gtest.h>

#include <cmath>

#include "base/options.h"

namespace {

ArgumentList Args(std::initializer_list<const char16_t*> elements) {
  std::vector<WideString> v;
  for (const char16_t* e : elements) v.emplace_back(e);
  return ArgumentList(std::move(v));
}

TEST(ArgumentList, LookupRules) {
  const ArgumentList a = Args({u"C:\\quorven-link.exe", u"--name", u"--stats", u"--encoder", u"SW", u"--log",
                               u"first.log", u"--log", u"second.log", u"--quit-after"});
  // "--name" takes "--stats" as its value, and "--stats" still counts as present.
  ASSERT_NE(a.Value(u"--name"), nullptr);
  EXPECT_EQ(*a.Value(u"--name"), u"--stats");
  EXPECT_TRUE(a.Has(u"--stats"));
  // Case-sensitive: SW is not sw.
  EXPECT_EQ(*a.Value(u"--encoder"), u"SW");
  EXPECT_FALSE(a.Has(u"--Stats"));
  // A repeated option yields its first value; the last element has no value.
  EXPECT_EQ(*a.Value(u"--log"), u"first.log");
  EXPECT_TRUE(a.Has(u"--quit-after"));
  EXPECT_EQ(a.Value(u"--quit-after"), nullptr);
  // The program path is an element too.
  EXPECT_TRUE(a.Has(u"C:\\quorven-link.exe"));
  EXPECT_EQ(a.Value(u"--absent"), nullptr);
}

TEST(ReadNumbers, SecondsTable) {
  struct Case {
    const char16_t* text;
    double expected;
  };
  const Case cases[] = {
      {u"2.5", 2.5},  {u"0", 0.0},   {u"  3", 3.0}, {u"-1.5", -1.5}, {u"+4", 4.0}, {u"1e3", 1000.0},
      {u"2.5s", 2.5}, {u"abc", 0.0}, {u"", 0.0},    {u".5", 0.5},    {u"5.", 5.0}, {u"1e", 1.0},
      {u"1e+", 1.0},  {u"-", 0.0},   {u".", 0.0},   {u"\t7", 7.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ReadSeconds(c.text), c.expected) << ToUtf8(c.text);
  }
}

// A value outside 0-65535 is no port at all: wrapped into the range, 70000 would have been
// 4464 and -1 65535, ports nobody asked for.
TEST(ReadNumbers, PortOnlyInItsRange) {
  struct Case {
    const char16_t* text;
    int32_t expected;
  };
  const Case cases[] = {
      {u"5000", 5000},
      {u"70000", kNoPort},
      {u"65536", kNoPort},
      {u"x", kNoPort},
      {u"", kNoPort},
      {u"-1", kNoPort},
      {u" 80", 80},
      {u"80.9", 80},
      {u"+443", 443},
      {u"0", 0},
      {u"65535", 65535},
      {u"-0", 0},
      {u"99999999999999999999", kNoPort},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadPort(c.text), c.expected) << ToUtf8(c.text);
  }
}

TEST(ReadNumbers, HowMuchOfTheTextIsTheNumber) {
  struct Case {
    const char16_t* text;
    bool allowFraction;
    NumberFit expected;
  };
  const Case cases[] = {
      {u"2.5", true, NumberFit::kWhole},    {u" 2.5", true, NumberFit::kWhole},  {u"2.5s", true, NumberFit::kStart},
      {u"1e3", true, NumberFit::kWhole},    {u"1e", true, NumberFit::kStart},    {u"abc", true, NumberFit::kNone},
      {u"", true, NumberFit::kNone},        {u"80.9", false, NumberFit::kStart}, {u"-1", false, NumberFit::kWhole},
      {u"5000 ", false, NumberFit::kStart}, {u"+", false, NumberFit::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitOfNumber(c.text, c.allowFraction), c.expected) << ToUtf8(c.text);
  }
}

TEST(SaturatedTimer, TruncatesAndSaturates) {
  struct Case {
    double ms;
    unsigned expected;
  };
  const Case cases[] = {
      {2500.0, 2500u},
      {0.0, 0u},
      {1.9, 1u},
      {-3000.0, 0u},
      {std::nan(""), 0u},
      // Beyond 32 bits a cast would wrap (5e9 ms) or be undefined (infinity, 1e400).
      {5e9, 4294967295u},
      {HUGE_VAL, 4294967295u},
      {4294967295.0, 4294967295u},
  };
  for (const Case& c : cases) EXPECT_EQ(SaturatedTimerMs(c.ms), c.expected) << c.ms;
}

TEST(OnceArgumentList, TheFirstSourceIsTheOnlyOneCalled) {
  OnceArgumentList list;
  int calls = 0;
  auto source = [&] {
    ++calls;
    return std::vector<WideString>{u"first"};
  };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(list.Get(source).Has(u"first"));
  EXPECT_TRUE(list.Get([] { return std::vector<WideString>{u"second"}; }).Has(u"first"));
  EXPECT_EQ(calls, 1);
}

}  // namespace
