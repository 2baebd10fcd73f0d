#include "base/text.h"

#include <windows.h>

// One call measures, a second converts into a string of exactly that length; the explicit
// length means no terminator is counted.
WideString ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring out(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), needed);
  return WideString(out.begin(), out.end());
}

std::string ToUtf8(std::u16string_view wide) {
  if (wide.empty()) return {};
  const std::wstring in(wide.begin(), wide.end());
  const int length = static_cast<int>(in.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, in.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, in.data(), length, out.data(), needed, nullptr, nullptr);
  return out;
}
