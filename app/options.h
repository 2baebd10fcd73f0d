// The command line: the only configuration of the program. Each option is one element; an
// option with an argument takes the next element as its value.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/text.h"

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
// A decimal integer read the same way (no fraction); its low 16 bits are the port.
uint16_t ReadPort(std::u16string_view text);

// Platform part: the argument list from the system's own command line.
std::vector<WideString> PlatformCommandLine();
