#include "base/options.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// Kept until the process ends: Log reads it from any thread, up to the last line.
OnceArgumentList* processArguments = new OnceArgumentList;

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The longest prefix of text, after white space, that reads as a decimal number; ASCII
// only, so it can be handed to strtod unchanged. end: where the number ends in text.
std::string NumberPrefix(std::u16string_view text, bool allowFraction, size_t* end = nullptr) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  std::string out;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) out.push_back(static_cast<char>(text[i++]));
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    out.push_back(static_cast<char>(text[i++]));
    ++digits;
  }
  if (allowFraction && i < text.size() && text[i] == u'.') {
    size_t j = i + 1;
    std::string fraction = ".";
    while (j < text.size() && IsDigit(text[j])) {
      fraction.push_back(static_cast<char>(text[j++]));
      ++digits;
    }
    if (digits > 0) {
      out += fraction;
      i = j;
    }
  }
  if (digits == 0) return {};
  if (allowFraction && i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) exponent.push_back(static_cast<char>(text[j++]));
    size_t expDigits = 0;
    while (j < text.size() && IsDigit(text[j])) {
      exponent.push_back(static_cast<char>(text[j++]));
      ++expDigits;
    }
    if (expDigits > 0) {
      out += exponent;
      i = j;
    }
  }
  if (end) *end = i;
  return out;
}

}  // namespace

bool ArgumentList::Has(std::u16string_view name) const {
  for (const WideString& e : elements_) {
    if (e == name) return true;
  }
  return false;
}

const WideString* ArgumentList::Value(std::u16string_view name) const {
  for (size_t i = 0; i + 1 < elements_.size(); ++i) {
    if (elements_[i] == name) return &elements_[i + 1];
  }
  return nullptr;
}

const ArgumentList& OnceArgumentList::Get(Source source) {
  std::call_once(once_, [&] { list_ = ArgumentList(source()); });
  return list_;
}

void InitProcessArguments(int argc, char** argv) {
  std::vector<WideString> elements;
  for (int i = 0; i < argc; ++i) elements.push_back(ToWide(argv[i]));
  processArguments->Get([&] { return elements; });
}

const ArgumentList& ProcessArguments() { return processArguments->Get(PlatformCommandLine); }

unsigned SaturatedTimerMs(double milliseconds) {
  if (!(milliseconds > 0.0)) return 0;  // negative, zero or NaN: at the first tick
  if (milliseconds >= 4294967295.0) return 4294967295u;
  return static_cast<unsigned>(milliseconds);
}

bool HasOption(std::u16string_view name) { return ProcessArguments().Has(name); }

const WideString* OptionValue(std::u16string_view name) { return ProcessArguments().Value(name); }

double ReadSeconds(std::u16string_view text) {
  const std::string number = NumberPrefix(text, true);
  if (number.empty()) return 0.0;
  return std::strtod(number.c_str(), nullptr);
}

int32_t ReadPort(std::u16string_view text) {
  const std::string number = NumberPrefix(text, false);
  if (number.empty()) return kNoPort;
  // Saturates like strtoll on overflow, which keeps a huge value outside the range too.
  const long long value = std::strtoll(number.c_str(), nullptr, 10);
  return value >= 0 && value <= 65535 ? static_cast<int32_t>(value) : kNoPort;
}

NumberFit FitOfNumber(std::u16string_view text, bool allowFraction) {
  size_t end = 0;
  if (NumberPrefix(text, allowFraction, &end).empty()) return NumberFit::kNone;
  return end == text.size() ? NumberFit::kWhole : NumberFit::kStart;
}
