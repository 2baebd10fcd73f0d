// The small JSON writer and reader of the control messages. The reader finds a key by text
// search, not by parsing: the first occurrence of "key" anywhere in the text wins, nesting
// and string values included. It never rejects malformed text as a whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Bytes below 0x20 become \u00xx (lowercase hex), " and \ get a backslash; every other
// byte, multibyte characters and 0x7F included, is copied.
std::string JsonEscape(std::string_view text);

// The position of the first character of the value of key: after the first colon behind
// the first "key", with spaces, tabs, line feeds and carriage returns skipped (the end of
// the text when only those follow). None when the key or the colon is missing.
std::optional<size_t> JsonFindValue(std::string_view text, std::string_view key);

// A string value; a backslash takes the next character literally (\n gives n, \u0041 gives
// u0041). False without a closing quote (out then holds what was read).
bool JsonGetString(std::string_view text, std::string_view key, std::string& out);
// "true" or "false" at the value's position, whatever follows; out is untouched otherwise.
bool JsonGetBool(std::string_view text, std::string_view key, bool& out);
// A number in strtod's syntax of the "C" locale, whatever the process's locale; out is 0
// when nothing could be read, and true means at least one character was consumed.
bool JsonGetNumber(std::string_view text, std::string_view key, double& out);
