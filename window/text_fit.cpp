#include "window/text_fit.h"

#include <algorithm>

namespace {

bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsSpace(char16_t c) { return c == u' ' || c == u'\n' || c == u'\t' || c == u'\u00a0'; }

// The text cut to its first `length` code units (moved back off a pair's second half), with
// trailing white space dropped and the ellipsis after it.
WideString Cut(const WideString& text, size_t length) {
  if (length > 0 && length < text.size() && IsLowSurrogate(text[length])) --length;
  while (length > 0 && IsSpace(text[length - 1])) --length;
  WideString out = text.substr(0, length);
  out.push_back(kEllipsis);
  return out;
}

}  // namespace

WideString FitWithEllipsis(const WideString& text, const std::function<bool(const WideString&)>& fits) {
  if (fits(text)) return text;
  // Binary search for the longest cut that fits: a longer start never needs less room.
  size_t good = 0, bad = text.size();
  while (bad - good > 1) {
    const size_t mid = good + (bad - good) / 2;
    if (fits(Cut(text, mid))) {
      good = mid;
    } else {
      bad = mid;
    }
  }
  return Cut(text, good);
}

WideString WrapAtSpaces(const WideString& text, const std::function<bool(const WideString&)>& lineFits) {
  WideString out;
  size_t paragraph = 0;
  for (;;) {
    const size_t end = std::min(text.find(u'\n', paragraph), text.size());
    WideString line;
    size_t word = paragraph;
    while (word <= end) {
      const size_t wordEnd = std::min(text.find(u' ', word), end);
      const WideString next = text.substr(word, wordEnd - word);
      if (word == paragraph) {
        line = next;
      } else if (lineFits(line + u' ' + next)) {
        line += u' ' + next;
      } else {
        out += line + u'\n';
        line = next;
      }
      word = wordEnd + 1;
    }
    out += line;
    if (end >= text.size()) return out;
    out.push_back(u'\n');
    paragraph = end + 1;
  }
}
