// strtod itself reads the decimal point of the current LC_NUMERIC, so a host program that
// calls setlocale could make "12.5" read as 12. This scanner finds the prefix strtod would
// take in the "C" locale and converts it with std::from_chars, which knows no locale.
#include "link/c_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

// A mantissa of digits with an optional point, then an optional exponent introduced by
// marker (e or p) with an optional sign and at least one decimal digit.
struct Scanned {
  size_t end = 0;       // one past the last character taken
  bool any = false;     // at least one mantissa digit
  long long order = 0;  // position of the leading non-zero digit, in digits, + exponent
  bool allZero = true;
};

Scanned ScanMantissaAndExponent(std::string_view text, size_t at, bool hex, char marker) {
  Scanned s;
  size_t i = at;
  long long leadingOrder = 0;
  bool seenPoint = false;
  bool seenNonZero = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (!(hex ? IsHexDigit(c) : IsDigit(c))) break;
    s.any = true;
    if (c != '0' && !seenNonZero) {
      seenNonZero = true;
      s.allZero = false;
    }
    // Digits before the point raise the order once the leading non-zero one is seen;
    // zeros after the point and before it lower it.
    if (!seenPoint && seenNonZero) ++leadingOrder;
    if (seenPoint && !seenNonZero) --leadingOrder;
  }
  if (!s.any) return s;
  s.end = i;
  long long exponent = 0;
  if (i < text.size() && Lower(text[i]) == marker) {
    size_t j = i + 1;
    bool negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
    if (j < text.size() && IsDigit(text[j])) {
      for (; j < text.size() && IsDigit(text[j]); ++j) {
        if (exponent < 1000000000) exponent = exponent * 10 + (text[j] - '0');
      }
      if (negative) exponent = -exponent;
      s.end = j;
    }
  }
  s.order = (hex ? leadingOrder * 4 : leadingOrder) + exponent;
  return s;
}

double Convert(std::string_view number, bool hex, const Scanned& scanned) {
  double value = 0.0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                      hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves value alone; strtod gives HUGE_VAL on overflow and 0 (or the
    // nearest tiny value, which from_chars returns itself) on underflow.
    return scanned.order > 0 ? HUGE_VAL : 0.0;
  }
  return value;
}

}  // namespace

size_t ParseCNumber(std::string_view text, double& value) {
  value = 0.0;
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const double sign = negative ? -1.0 : 1.0;

  if (StartsWithNoCase(text, i, "inf")) {
    value = sign * std::numeric_limits<double>::infinity();
    return i + (StartsWithNoCase(text, i, "infinity") ? 8 : 3);
  }
  if (StartsWithNoCase(text, i, "nan")) {
    size_t end = i + 3;
    if (end < text.size() && text[end] == '(') {
      size_t j = end + 1;
      while (j < text.size() &&
             (IsDigit(text[j]) || (Lower(text[j]) >= 'a' && Lower(text[j]) <= 'z') || text[j] == '_')) {
        ++j;
      }
      if (j < text.size() && text[j] == ')') end = j + 1;
    }
    value = std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    return end;
  }
  if (i + 1 < text.size() && text[i] == '0' && Lower(text[i + 1]) == 'x') {
    const Scanned hex = ScanMantissaAndExponent(text, i + 2, true, 'p');
    if (hex.any) {
      value = sign * Convert(text.substr(i + 2, hex.end - (i + 2)), true, hex);
      return hex.end;
    }
    // "0x" without hexadecimal digits: strtod takes the 0 alone.
    value = sign * 0.0;
    return i + 1;
  }
  const Scanned decimal = ScanMantissaAndExponent(text, i, false, 'e');
  if (!decimal.any) return 0;
  value = sign * Convert(text.substr(i, decimal.end - i), false, decimal);
  return decimal.end;
}
