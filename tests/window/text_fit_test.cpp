#include "window/text_fit.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

// A stand-in for DrawText's word wrap: lines of at most `width` code units broken at spaces,
// a word longer than a line broken where the line ends, at most `lines` lines.
struct WrapModel {
  size_t width;
  size_t lines;
  size_t calls = 0;

  bool operator()(const WideString& text) {
    ++calls;
    size_t used = 1, column = 0, at = 0;
    while (at < text.size()) {
      size_t end = text.find(u' ', at);
      if (end == WideString::npos) end = text.size();
      size_t word = end - at;
      if (column > 0 && column + 1 + word > width) {
        ++used;
        column = 0;
      } else if (column > 0) {
        ++column;
      }
      while (column + word > width) {
        word -= width - column;
        ++used;
        column = 0;
      }
      column += word;
      at = end + 1;
    }
    return used <= lines;
  }
};

TEST(FitWithEllipsis, ATextThatFitsIsLeftAlone) {
  WrapModel model{10, 2};
  EXPECT_EQ(FitWithEllipsis(u"short text", std::ref(model)), u"short text");
  EXPECT_EQ(FitWithEllipsis(u"", std::ref(model)), u"");
}

// The cut is the longest that fits: one more code unit before the ellipsis would not.
TEST(FitWithEllipsis, ALongTextIsCutAtTheLastLineWithAnEllipsis) {
  const WideString text = u"This PC could not announce itself on the network, for a reason of its own.";
  for (size_t width : {8u, 12u, 20u, 33u}) {
    for (size_t lines : {1u, 2u}) {
      WrapModel model{width, lines};
      ASSERT_FALSE(model(text));
      const WideString fitted = FitWithEllipsis(text, std::ref(model));
      SCOPED_TRACE(testing::Message() << width << "x" << lines << ": " << std::string(fitted.begin(), fitted.end()));
      ASSERT_FALSE(fitted.empty());
      EXPECT_EQ(fitted.back(), kEllipsis);
      EXPECT_TRUE(model(fitted));
      const WideString kept = fitted.substr(0, fitted.size() - 1);
      EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << "the start of the text, unchanged";
      WideString longer = text.substr(0, kept.size() + 1);
      while (!longer.empty() && longer.back() == u' ') longer.pop_back();
      if (longer.size() > kept.size()) {
        EXPECT_FALSE(model(longer + kEllipsis));
      }
      EXPECT_LE(model.calls, 12u) << "a search, not a walk";
    }
  }
}

TEST(FitWithEllipsis, TheCutKeepsSurrogatePairsAndDropsTrailingSpace) {
  // "ab " then U+1F3B5 (a pair) then more: every cut point between the halves moves back.
  const WideString text = u"ab \U0001F3B5\U0001F3B5\U0001F3B5 cd ef gh";
  for (size_t width = 1; width < text.size(); ++width) {
    WrapModel model{width, 1};
    const WideString fitted = FitWithEllipsis(text, std::ref(model));
    ASSERT_FALSE(fitted.empty());
    for (size_t i = 0; i + 1 < fitted.size(); ++i) {
      const bool high = fitted[i] >= 0xD800 && fitted[i] <= 0xDBFF;
      if (high) {
        EXPECT_TRUE(fitted[i + 1] >= 0xDC00 && fitted[i + 1] <= 0xDFFF) << "width " << width;
      }
    }
    EXPECT_FALSE(fitted.size() >= 2 && fitted[fitted.size() - 2] == u' ') << "width " << width;
  }
}

TEST(FitWithEllipsis, WhenNothingFitsOnlyTheEllipsisIsLeft) {
  auto never = [](const WideString&) { return false; };
  EXPECT_EQ(FitWithEllipsis(u"anything", never), WideString(1, kEllipsis));
}

}  // namespace

namespace {

// DrawText also breaks after a hyphen; the wrap decides every row at spaces first.
TEST(WrapAtSpaces, BreaksOnlyAtSpacesWhereALineIsFull) {
  struct Case {
    const char* what;
    WideString text;
    size_t width;
    WideString wrapped;
  };
  const Case cases[] = {
      {"fits on one line", u"same Wi-Fi", 20, u"same Wi-Fi"},
      {"the hyphenated word moves whole", u"phone (same Wi-Fi) open", 14, u"phone (same\nWi-Fi) open"},
      {"each row as full as it may be", u"aa bb cc dd ee", 5, u"aa bb\ncc dd\nee"},
      {"a word wider than a row stands alone", u"a verylongword b", 4, u"a\nverylongword\nb"},
      {"line breaks in the text stay", u"one two\nthree four", 20, u"one two\nthree four"},
      {"and each paragraph wraps on its own", u"aa bb\ncc dd", 2, u"aa\nbb\ncc\ndd"},
      {"empty", u"", 5, u""},
  };
  for (const Case& c : cases) {
    auto fits = [&c](const WideString& line) { return line.size() <= c.width; };
    EXPECT_EQ(ToUtf8(WrapAtSpaces(c.text, fits)), ToUtf8(c.wrapped)) << c.what;
  }
}

}  // namespace
