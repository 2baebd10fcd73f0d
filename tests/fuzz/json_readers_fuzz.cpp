// The JSON readers of the control messages, in two modes chosen by the first byte.
// Numbers: the locale-free scanner must read exactly what the C library's strtod reads in
// the "C" locale (this process never calls setlocale): the same characters and the same
// double (any NaN for a NaN).
// Keys: on any text and key, a value position lies inside the text, right after a colon and
// blanks; a string read back from an escaped text is the original; a bool is the word at
// the position; a number is what strtod reads there.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/c_number.h"
#include "link/json.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr size_t kLongestText = 512;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// strtod's reading of text, which may hold NUL bytes (strtod stops at the first).
size_t Strtod(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return static_cast<size_t>(end - text.c_str());
}

bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void Numbers(FuzzedDataProvider& in) {
  const std::string text = in.ConsumeRemainingBytesAsString();
  double value = 1.0;
  const size_t used = ParseCNumber(text, value);
  double expected = 0.0;
  const size_t expectedUsed = Strtod(text, expected);
  FUZZ_CHECK(used == expectedUsed);
  FUZZ_CHECK(SameDouble(value, expected));
}

void Keys(FuzzedDataProvider& in) {
  const std::string key = in.ConsumeRandomLengthString(16);
  const std::string original = in.ConsumeRandomLengthString(kLongestText);
  const std::string text = in.ConsumeRemainingBytesAsString();

  const std::optional<size_t> position = JsonFindValue(text, key);
  const size_t needle = text.find("\"" + key + "\"");
  if (needle == std::string::npos) FUZZ_CHECK(!position);
  if (position) {
    const size_t p = *position;
    FUZZ_CHECK(p <= text.size() && p > needle + key.size() + 2);
    size_t colon = p - 1;
    while (Blank(text[colon])) --colon;
    FUZZ_CHECK(text[colon] == ':');
    FUZZ_CHECK(text.find(':', needle + key.size() + 2) == colon);
    FUZZ_CHECK(p == text.size() || !Blank(text[p]));

    bool flag = false;
    if (JsonGetBool(text, key, flag)) {
      FUZZ_CHECK(text.compare(p, flag ? 4 : 5, flag ? "true" : "false") == 0);
    } else {
      FUZZ_CHECK(text.compare(p, 4, "true") != 0 && text.compare(p, 5, "false") != 0);
    }
    double number = 0.0;
    const bool gotNumber = JsonGetNumber(text, key, number);
    double expected = 0.0;
    const size_t used = p < text.size() ? Strtod(text.substr(p), expected) : 0;
    FUZZ_CHECK(gotNumber == (used > 0));
    if (gotNumber) FUZZ_CHECK(SameDouble(number, expected));
    std::string value;
    if (JsonGetString(text, key, value)) FUZZ_CHECK(value.size() + 2 <= text.size() - p);
  } else {
    std::string value = "untouched";
    bool flag = true;
    double number = 1.0;
    FUZZ_CHECK(!JsonGetString(text, key, value) && value == "untouched");
    FUZZ_CHECK(!JsonGetBool(text, key, flag) && flag);
    FUZZ_CHECK(!JsonGetNumber(text, key, number));
  }

  // A value written by the escaper comes back as it was, unless it holds control bytes,
  // which the escaper writes as \u00xx and the reader reads as the letters u00xx.
  bool control = false;
  for (const char c : original) control = control || static_cast<unsigned char>(c) < 0x20;
  const std::string object = "{\"" + JsonEscape(key) + "\":\"" + JsonEscape(original) + "\",\"x\":1}";
  std::string readBack;
  if (!control && JsonEscape(key) == key) {
    FUZZ_CHECK(JsonGetString(object, key, readBack));
    FUZZ_CHECK(readBack == original);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    Numbers(in);
  } else {
    Keys(in);
  }
  return 0;
}
