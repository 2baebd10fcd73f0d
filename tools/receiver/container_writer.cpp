#include "tools/receiver/container_writer.h"

#include <algorithm>
#include <cctype>

namespace {

bool EndsWith(const std::string& text, const char* ending) {
  const std::string tail(ending);
  if (text.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

ContainerKind ContainerForPath(const std::string& path) {
  if (EndsWith(path, ".mkv")) return ContainerKind::kMatroska;
  if (EndsWith(path, ".mov")) return ContainerKind::kQuickTime;
  return ContainerKind::kNone;
}
