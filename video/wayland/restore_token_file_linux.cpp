#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "video/wayland/restore_token_file.h"
#include "video/wayland/screencast_rules.h"

namespace {

constexpr size_t kReadLimit = 4096;

void MakeParentFolders(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
  }
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string ReadRestoreToken(const std::string& path) {
  if (path.empty()) return std::string();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::string();
  std::string text(kReadLimit, '\0');
  size_t got = 0;
  ssize_t n = 0;
  while (got < text.size() && (n = read(fd, &text[got], text.size() - got)) > 0) got += static_cast<size_t>(n);
  close(fd);
  text.resize(got);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return IsUsableRestoreToken(text) ? text : std::string();
}

bool WriteRestoreToken(const std::string& path, const std::string& token) {
  if (path.empty() || !IsUsableRestoreToken(token)) return false;
  MakeParentFolders(path);
  const std::string temporary = path + ".new";
  unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, token + "\n") && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

TokenStore FileTokenStore(const std::string& path) {
  TokenStore store;
  store.read = [path] { return ReadRestoreToken(path); };
  store.write = [path](const std::string& token) { return WriteRestoreToken(path, token); };
  return store;
}
