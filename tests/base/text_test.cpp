#include <gtest/gtest.h>

#include "base/text.h"

namespace {

TEST(TextConversion, RoundTripsValidText) {
  const char* samples[] = {"",
                           "plain ASCII",
                           "caf\xC3\xA9",
                           "\xE2\x80\x9CQuoted\xE2\x80\x9D",
                           "\xF0\x9F\x8E\xB5 note",
                           "\xE2\x96\xA0  STOP"};
  for (const char* s : samples) {
    EXPECT_EQ(ToUtf8(ToWide(s)), s);
  }
  EXPECT_EQ(ToWide("\xF0\x9F\x8E\xB5"), (WideString{0xD83C, 0xDFB5}));
  EXPECT_EQ(ToWide("\xC3\xA9"), WideString(1, char16_t{0xE9}));
}

TEST(TextConversion, InvalidInputBecomesReplacementCharacter) {
  EXPECT_EQ(ToWide("a\xFF"
                   "b"),
            (WideString{u'a', 0xFFFD, u'b'}));
  EXPECT_EQ(ToUtf8(WideString{u'a', 0xD800, u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(ToUtf8(WideString{0xDC00}), "\xEF\xBF\xBD");
}

}  // namespace
