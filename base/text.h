// UTF-8 <-> UTF-16 conversion. The log, JSON and display names are UTF-8; window texts,
// paths and Windows calls use UTF-16. WideString holds UTF-16 code units on every system.
#pragma once

#include <string>
#include <string_view>

using WideString = std::u16string;

// Invalid input becomes U+FFFD, as the Windows converters do with flags 0.
WideString ToWide(std::string_view utf8);
std::string ToUtf8(std::u16string_view wide);
