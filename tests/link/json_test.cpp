#include "link/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "link/c_number.h"

namespace {

TEST(JsonEscapeTest, EscapesControlBytesQuotesAndBackslashesOnly) {
  EXPECT_EQ(JsonEscape("a\"\\\tb"), "a\\\"\\\\\\u0009b");
  EXPECT_EQ(JsonEscape(std::string("\n\x1f\x7f", 3)), "\\u000a\\u001f\x7f");
  EXPECT_EQ(JsonEscape(std::string("\0", 1)), "\\u0000");
  EXPECT_EQ(JsonEscape("\xc3\xa9/"), "\xc3\xa9/");  // multibyte and slash unchanged
}

TEST(JsonFindValueTest, Cases) {
  struct Case {
    const char* text;
    const char* key;
    long expected;  // -1: none
  };
  const Case cases[] = {
      {"{\"a\":1}", "a", 5},
      {"{\"a\" : \t\r\n 1}", "a", 11},
      {"{\"a\":   ", "a", 8},  // only blanks follow: the end
      {"{\"a\"", "a", -1},     // the needle ends the text
      {"{\"a\" 1}", "a", -1},  // no colon
      {"{\"b\":1}", "a", -1},
      {"\"", "a", -1},                  // shorter than the needle
      {"{\"ab\":1,\"a\":2}", "a", 12},  // "a" with its quotes, not a prefix of "ab"
  };
  for (const Case& c : cases) {
    const std::optional<size_t> found = JsonFindValue(c.text, c.key);
    SCOPED_TRACE(c.text);
    if (c.expected < 0) {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, static_cast<size_t>(c.expected));
    }
  }
}

TEST(JsonGetStringTest, Cases) {
  struct Case {
    const char* text;
    bool found;
    const char* out;  // what out holds afterwards; it starts as "untouched"
  };
  const Case cases[] = {
      {"{\"cmd\":\"status\"}", true, "status"},
      {"{\"cmd\" : \"status\", \"recording\": true}", true, "status"},
      {"{\"cmd\":\"a\\\"b\\\\c\\nd\\u0041\"}", true, "a\"b\\cndu0041"},
      {"{\"cmd\":\"open", false, "open"},
      {"{\"cmd\":\"end\\", false, "end\\"},  // a backslash that ends the text is kept
      {"{\"cmd\":5}", false, "untouched"},
      {"{\"cmd\":", false, "untouched"},
      {"{\"cmd\":\"\"}", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = "untouched";
    EXPECT_EQ(JsonGetString(c.text, "cmd", out), c.found);
    EXPECT_EQ(out, c.out);
  }
}

TEST(JsonGetStringTest, FirstOccurrenceAnywhereWins) {
  // "cmd" first stands as a string value; the first colon after it starts {"cmd"... value.
  std::string out;
  EXPECT_TRUE(JsonGetString("{\"note\":\"cmd\",\"x\":\"fake\",\"cmd\":\"real\"}", "cmd", out));
  EXPECT_EQ(out, "fake");
}

TEST(JsonGetBoolTest, Cases) {
  bool out = false;
  EXPECT_TRUE(JsonGetBool("{\"recording\": true}", "recording", out));
  EXPECT_TRUE(out);
  EXPECT_TRUE(JsonGetBool("{\"recording\":falsehood", "recording", out));  // what follows is not looked at
  EXPECT_FALSE(out);
  out = true;
  EXPECT_FALSE(JsonGetBool("{\"recording\":\"true\"}", "recording", out));
  EXPECT_FALSE(JsonGetBool("{\"recording\":tru", "recording", out));
  EXPECT_FALSE(JsonGetBool("{\"recording\":1}", "recording", out));
  EXPECT_TRUE(out);  // untouched by the failures
}

TEST(JsonGetNumberTest, Cases) {
  struct Case {
    const char* text;
    bool found;
    double out;  // the value left in out, which starts as 99
  };
  const Case cases[] = {
      {"{\"cmd\" : \"status\", \"recording\": true, \"seconds\": 12.5}", true, 12.5},
      {"{\"seconds\":-3e2}", true, -300.0},
      {"{\"seconds\":.5,", true, 0.5},
      {"{\"seconds\":0x10}", true, 16.0},
      {"{\"seconds\":\"2\"}", false, 0.0},  // a string is not a number
      {"{\"seconds\":}", false, 0.0},
      {"{\"seconds\":-}", false, 0.0},
      {"{\"seconds\":  ", false, 99.0},  // nothing after the blanks: out untouched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double out = 99.0;
    EXPECT_EQ(JsonGetNumber(c.text, "seconds", out), c.found);
    EXPECT_EQ(out, c.out);
  }
}

TEST(JsonGetNumberTest, KeyFirstSeenAsAValueReadsAfterTheNextColon) {
  double id = 0;
  EXPECT_TRUE(JsonGetNumber("{\"cmd\":\"display\",\"label\":\"id\",\"x\":5,\"id\":3}", "id", id));
  EXPECT_EQ(id, 5.0);
  EXPECT_FALSE(JsonGetNumber("{\"cmd\":\"display\",\"id\":\"2\"}", "id", id));
}

// What strtod of the "C" locale reads, per the C standard (glibc gives exactly these; some
// other C libraries do not, which is why the table is fixed here).
TEST(CNumberTest, ReadsWhatStrtodReadsInTheCLocale) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* text;
    size_t used;
    double value;
  };
  const Case cases[] = {
      {"0", 1, 0.0},
      {"-0", 2, -0.0},
      {"+1.5", 4, 1.5},
      {"  \t\n\v\f\r7", 8, 7.0},
      {"1e5", 3, 1e5},
      {"1e", 1, 1.0},
      {"1e+", 1, 1.0},
      {"1E-2x", 4, 0.01},
      {"5.", 2, 5.0},
      {".", 0, 0.0},
      {"-.e1", 0, 0.0},
      {"00012", 5, 12.0},
      {"1.2.3", 3, 1.2},
      {"0x", 1, 0.0},
      {"0x1p4", 5, 16.0},
      {"0X.8", 4, 0.5},
      {"0x1.8p", 5, 1.5},
      {"0xg", 1, 0.0},
      {"-0x10", 5, -16.0},
      {"inf", 3, kInf},
      {"-Infinity", 9, -kInf},
      {"infinit", 3, kInf},
      {"nan", 3, kNaN},
      {"NaN(12_ab)", 10, kNaN},
      {"-nan", 4, -kNaN},
      {"nan(", 3, kNaN},
      {"nan(x y)", 3, kNaN},
      {"1e400", 5, kInf},
      {"-1e400", 6, -kInf},
      {"1e-400", 6, 0.0},
      {"4.9e-324", 8, 4.9e-324},
      {"2.2250738585072011e-308", 23, 2.2250738585072011e-308},
      {"123456789012345678901234567890", 30, 1.2345678901234568e29},
      {"0.000000000000000000000000000001e-300", 37, 0.0},
      {"10000000000000000000000000000000000000000e290", 45, kInf},
      {"", 0, 0.0},
      {"abc", 0, 0.0},
      {"- 1", 0, 0.0},
      {"0x1p-1080", 9, 0.0},
      {"0x1p2000", 8, kInf},
      {"0x1p-1074", 9, 4.9406564584124654e-324},
      {"9007199254740993", 16, 9007199254740992.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 42.0;
    EXPECT_EQ(ParseCNumber(c.text, value), c.used);
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(value));
    } else {
      EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(std::signbit(value), std::signbit(c.value));
  }
}

TEST(CNumberTest, IgnoresTheProcessLocale) {
  const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German", "de-DE"};
  const char* chosen = nullptr;
  for (const char* name : commaLocales) {
    if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') {
      chosen = name;
      break;
    }
  }
  if (!chosen) {
    std::setlocale(LC_NUMERIC, "C");
    GTEST_SKIP() << "no locale with a decimal comma on this machine";
  }
  double value = 0;
  EXPECT_TRUE(JsonGetNumber("{\"seconds\":12.5}", "seconds", value));
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(value, 12.5) << chosen;
}

}  // namespace
