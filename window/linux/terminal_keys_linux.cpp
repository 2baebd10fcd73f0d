#include "window/linux/terminal_keys_linux.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace {
constexpr int kPollMs = 100;  // how soon a stop is noticed
constexpr auto kJoinLimit = std::chrono::milliseconds(1000);
}  // namespace

bool TerminalKeys::Start(LoopPoster loop) {
  if (!isatty(STDIN_FILENO)) return false;
  if (tcgetattr(STDIN_FILENO, &saved_) == 0) {
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    restore_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  stop_.store(false);
  return thread_.Start([this, loop] { Read(loop); });
}

void TerminalKeys::Read(const LoopPoster& loop) {
  while (!stop_.load()) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&fd, 1, kPollMs);
    if (ready < 0) return;
    if (ready == 0) continue;
    if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) return;
    unsigned char key = 0;
    if (read(STDIN_FILENO, &key, 1) != 1) return;  // end of input
    loop.Post(LoopMessage{LoopMessageType::Key, key, {}});
  }
}

void TerminalKeys::Stop() {
  stop_.store(true);
  if (thread_.Exists()) thread_.Join(kJoinLimit);
  if (restore_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  restore_ = false;
}
