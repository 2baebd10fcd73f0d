#include "link/service_label.h"

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

WideString FitServiceLabel(const WideString& name) {
  size_t bytes = 0;
  size_t i = 0;
  while (i < name.size()) {
    const char16_t unit = name[i];
    size_t units = 1;
    size_t width = 3;  // the rest of the BMP, and a lone surrogate (U+FFFD in UTF-8)
    if (unit < 0x80) {
      width = 1;
    } else if (unit < 0x800) {
      width = 2;
    } else if (IsHighSurrogate(unit) && i + 1 < name.size() && IsLowSurrogate(name[i + 1])) {
      units = 2;
      width = 4;
    }
    if (bytes + width > kServiceLabelLimit) break;
    bytes += width;
    i += units;
  }
  return name.substr(0, i);
}
