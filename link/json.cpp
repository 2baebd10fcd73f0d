#include "link/json.h"

#include <cstdio>

#include "link/c_number.h"

namespace {

bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string JsonEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<size_t> JsonFindValue(std::string_view text, std::string_view key) {
  std::string needle;
  needle.reserve(key.size() + 2);
  needle += '"';
  needle += key;
  needle += '"';
  const size_t found = text.find(needle);
  if (found == std::string_view::npos) return std::nullopt;
  const size_t afterNeedle = found + needle.size();
  if (afterNeedle >= text.size()) return std::nullopt;
  const size_t colon = text.find(':', afterNeedle);
  if (colon == std::string_view::npos) return std::nullopt;
  size_t position = colon + 1;
  while (position < text.size() && IsJsonBlank(text[position])) ++position;
  return position;
}

bool JsonGetString(std::string_view text, std::string_view key, std::string& out) {
  const std::optional<size_t> position = JsonFindValue(text, key);
  if (!position || *position >= text.size() || text[*position] != '"') return false;
  out.clear();
  for (size_t i = *position + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      // A backslash that ends the text is kept as it is.
      out += i + 1 < text.size() ? text[++i] : c;
    } else if (c == '"') {
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

bool JsonGetBool(std::string_view text, std::string_view key, bool& out) {
  const std::optional<size_t> position = JsonFindValue(text, key);
  if (!position) return false;
  const std::string_view rest = text.substr(*position);
  if (rest.substr(0, 4) == "true") {
    out = true;
    return true;
  }
  if (rest.substr(0, 5) == "false") {
    out = false;
    return true;
  }
  return false;
}

bool JsonGetNumber(std::string_view text, std::string_view key, double& out) {
  const std::optional<size_t> position = JsonFindValue(text, key);
  if (!position || *position >= text.size()) return false;
  return ParseCNumber(text.substr(*position), out) > 0;
}
