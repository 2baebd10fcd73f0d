#include <gtest/gtest.h>

#include "link/service_label.h"

namespace {

TEST(ServiceLabel, CutsToSixtyThreeBytesAtAWholeCharacter) {
  struct Case {
    const char* what;
    WideString name;
    WideString fitted;
  };
  const WideString ascii63(63, u'a');
  const Case cases[] = {
      {"63 ASCII bytes fit", ascii63, ascii63},
      {"the 64th byte goes", ascii63 + u"b", ascii63},
      {"empty stays empty", u"", u""},
      // 62 bytes, then a 2-byte letter that would end at byte 64.
      {"a 2-byte letter is not split", WideString(62, u'a') + u"\u00e9", WideString(62, u'a')},
      {"a 2-byte letter that fits", WideString(61, u'a') + u"\u00e9z", WideString(61, u'a') + u"\u00e9"},
      {"a 3-byte letter is not split", WideString(61, u'a') + u"\u20ac", WideString(61, u'a')},
      // U+1F3A5 is one character of two UTF-16 units and 4 UTF-8 bytes.
      {"a surrogate pair is kept whole or left out", WideString(60, u'a') + u"\U0001F3A5", WideString(60, u'a')},
      {"a pair that fits", WideString(59, u'a') + u"\U0001F3A5x", WideString(59, u'a') + u"\U0001F3A5"},
      // A lone surrogate becomes U+FFFD, 3 bytes, in UTF-8.
      {"a lone surrogate counts as 3 bytes", WideString(61, u'a') + u'\xD800', WideString(61, u'a')},
  };
  for (const Case& c : cases) {
    const WideString fitted = FitServiceLabel(c.name);
    EXPECT_EQ(fitted, c.fitted) << c.what;
    EXPECT_LE(ToUtf8(fitted).size(), kServiceLabelLimit) << c.what;
  }
}

}  // namespace
