// The command line: the only configuration of the program. Each option is one element; an
// option with an argument takes the next element as its value.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/text.h"

class ArgumentList {
 public:
  ArgumentList() = default;
  explicit ArgumentList(std::vector<WideString> elements) : elements_(std::move(elements)) {}

  // True if any element, the program path included, equals name exactly (case-sensitive).
  bool Has(std::u16string_view name) const;
  // The element after the first one equal to name, whatever it holds (also "--x"); null when
  // the name is absent or stands last.
  const WideString* Value(std::u16string_view name) const;

  const std::vector<WideString>& Elements() const { return elements_; }

 private:
  std::vector<WideString> elements_;
};

// An ArgumentList built at the first Get from that call's source, which is the only source
// ever called: every later Get returns the same list.
class OnceArgumentList {
 public:
  using Source = std::function<std::vector<WideString>()>;
  const ArgumentList& Get(Source source);

 private:
  std::once_flag once_;
  ArgumentList list_;
};

// Linux: main hands argv over before any lookup. Windows reads CommandLineToArgvW itself.
// Whichever comes first wins; later calls change nothing.
void InitProcessArguments(int argc, char** argv);

// The process's arguments, built once, thread-safely, on first use from any thread.
const ArgumentList& ProcessArguments();

bool HasOption(std::u16string_view name);
const WideString* OptionValue(std::u16string_view name);

// Decimal seconds: leading white space, optional sign, digits with optional fraction and
// exponent; reading stops at the first character that does not fit; no number reads as 0.
double ReadSeconds(std::u16string_view text);
// A decimal integer read the same way (no fraction): the port when it lies in 0-65535, else
// kNoPort (no number, or one outside the range, which is never wrapped into it).
constexpr int32_t kNoPort = -1;
int32_t ReadPort(std::u16string_view text);

// How much of a text the readers above take as the number: all of it (after leading white
// space), a start of it followed by other text, or none.
enum class NumberFit { kWhole, kStart, kNone };
NumberFit FitOfNumber(std::u16string_view text, bool allowFraction);

// A timer period: milliseconds truncated toward zero, 0 when not positive (or NaN), and at
// most the largest 32-bit period, so that no value wraps to a short timer.
unsigned SaturatedTimerMs(double milliseconds);

// Platform part: the argument list from the system's own command line.
std::vector<WideString> PlatformCommandLine();
