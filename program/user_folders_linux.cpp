#include "program/user_folders_linux.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

// mkdir -p; an existing folder is fine.
std::string Made(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
  }
  return path;
}

std::string HomeFolder() { return EnvOr("HOME", "/tmp"); }

}  // namespace

std::string StateFolder() { return Made(EnvOr("XDG_STATE_HOME", HomeFolder() + "/.local/state") + "/quorven-link"); }

std::string RuntimeFolder() {
  return Made(EnvOr("XDG_RUNTIME_DIR", EnvOr("XDG_CACHE_HOME", HomeFolder() + "/.cache")));
}
