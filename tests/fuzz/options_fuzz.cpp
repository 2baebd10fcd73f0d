// The command-line readers. Elements of UTF-16 text made from the input are looked up as
// options, and each element is read as seconds and as a port, with how much of it is the
// number; every answer is checked against a reference written from the rules themselves (the
// longest prefix that fits the grammar wins, tried from the longest down), and the values
// that become timer periods and display ids stay within their ranges.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "base/options.h"
#include "tests/fuzz/fuzz_check.h"
#include "window/command_fields.h"

namespace {

bool Space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// [+-]? (D+ (. D*)? | . D+) ([eE] [+-]? D+)?  with fraction and exponent, else [+-]? D+.
bool FitsGrammar(const std::string& s, bool decimal) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && Digit(s[i])) ++i, ++digits;
  if (decimal && i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && Digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (decimal && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < s.size() && Digit(s[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

// The longest prefix after white space that fits, as ASCII; empty when none does.
std::string LongestNumber(const std::u16string& text, bool decimal) {
  size_t start = 0;
  while (start < text.size() && Space(text[start])) ++start;
  std::string ascii;
  for (size_t i = start; i < text.size() && text[i] < 0x80; ++i) ascii.push_back(static_cast<char>(text[i]));
  for (size_t n = ascii.size(); n > 0; --n) {
    if (FitsGrammar(ascii.substr(0, n), decimal)) return ascii.substr(0, n);
  }
  return {};
}

double ReferenceSeconds(const std::u16string& text) {
  const std::string number = LongestNumber(text, true);
  return number.empty() ? 0.0 : std::strtod(number.c_str(), nullptr);
}

// The integer saturated at the 64-bit bounds (as strtoll does); a port only within 0-65535.
int32_t ReferencePort(const std::u16string& text) {
  const std::string number = LongestNumber(text, false);
  if (number.empty()) return kNoPort;
  const bool negative = number[0] == '-';
  __int128 value = 0;
  const __int128 bound = negative ? -static_cast<__int128>(std::numeric_limits<long long>::min())
                                  : static_cast<__int128>(std::numeric_limits<long long>::max());
  for (const char c : number) {
    if (!Digit(c)) continue;
    value = value * 10 + (c - '0');
    if (value > bound) value = bound;
  }
  const long long saturated = static_cast<long long>(negative ? -value : value);
  return saturated >= 0 && saturated <= 65535 ? static_cast<int32_t>(saturated) : kNoPort;
}

// All of the text after its leading white space, a start of it, or none of it.
NumberFit ReferenceFit(const std::u16string& text, bool decimal) {
  const std::string number = LongestNumber(text, decimal);
  if (number.empty()) return NumberFit::kNone;
  size_t start = 0;
  while (start < text.size() && Space(text[start])) ++start;
  return start + number.size() == text.size() ? NumberFit::kWhole : NumberFit::kStart;
}

bool SameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

void CheckRanges(double value) {
  const unsigned ms = SaturatedTimerMs(value);
  if (!(value > 0.0)) {
    FUZZ_CHECK(ms == 0);
  } else if (value >= 4294967295.0) {
    FUZZ_CHECK(ms == 4294967295u);
  } else {
    FUZZ_CHECK(ms == static_cast<unsigned>(std::floor(value)));
  }
  const int32_t id = TruncateDisplayId(value);
  const double truncated = std::trunc(value);
  if (truncated >= -2147483648.0 && truncated <= 2147483647.0) {
    FUZZ_CHECK(id == static_cast<int32_t>(truncated));
  } else {
    FUZZ_CHECK(id == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<WideString> elements;
  while (in.remaining_bytes() > 1 && elements.size() < 16) {
    WideString element;
    for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 24); n > 0 && in.remaining_bytes() > 0; --n) {
      // Mostly ASCII, now and then any UTF-16 unit (digits of other scripts, surrogates).
      const uint8_t low = in.ConsumeIntegral<uint8_t>();
      element.push_back(low < 0xF0 ? static_cast<char16_t>(low & 0x7F) : in.ConsumeIntegral<char16_t>());
    }
    elements.push_back(element);
  }
  const ArgumentList arguments(elements);

  for (const WideString& element : elements) {
    const double seconds = ReadSeconds(element);
    FUZZ_CHECK(SameDouble(seconds, ReferenceSeconds(element)));
    FUZZ_CHECK(!std::isnan(seconds));
    FUZZ_CHECK(ReadPort(element) == ReferencePort(element));
    FUZZ_CHECK(FitOfNumber(element, true) == ReferenceFit(element, true));
    FUZZ_CHECK(FitOfNumber(element, false) == ReferenceFit(element, false));
    CheckRanges(seconds);
    CheckRanges(seconds * 1000.0);

    // Every element is also asked for as an option name.
    bool present = false;
    const WideString* value = nullptr;
    for (size_t i = 0; i < elements.size(); ++i) {
      present = present || elements[i] == element;
      if (!value && i + 1 < elements.size() && elements[i] == element) value = &elements[i + 1];
    }
    FUZZ_CHECK(arguments.Has(element) == present);
    const WideString* found = arguments.Value(element);
    FUZZ_CHECK((found == nullptr) == (value == nullptr));
    if (found) {
      FUZZ_CHECK(*found == *value);
      FUZZ_CHECK(found > &arguments.Elements().front() && found <= &arguments.Elements().back());
    }
  }
  FUZZ_CHECK(!arguments.Has(u"--name-that-no-input-holds-\u2603"));
  return 0;
}
