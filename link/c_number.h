// strtod of the "C" locale, independent of setlocale: the decimal point is always '.'.
#pragma once

#include <cstddef>
#include <string_view>

// Reads the longest prefix of text that strtod would read (white space, sign, decimal or
// hexadecimal number, inf, infinity, nan, nan(...)); sets value (0 when nothing could be
// read, +-HUGE_VAL on overflow) and returns the count of characters consumed.
size_t ParseCNumber(std::string_view text, double& value);
