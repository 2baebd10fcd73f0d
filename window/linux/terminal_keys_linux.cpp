#include "window/linux/terminal_keys_linux.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

constexpr int kPollMs = 100;  // how soon a stop, or a move to the foreground, is noticed
constexpr auto kJoinLimit = std::chrono::milliseconds(1000);

// Process-wide, as the stop signal's handler reaches them: the terminal's modes as they were
// before key mode, and whether key mode is on now.
termios savedModes{};
std::atomic<bool> keyMode{false};
static_assert(std::atomic<bool>::is_always_lock_free, "keyMode is used in a signal handler");

// A job's process group owns the terminal while it is the foreground job. Any other process
// that changes the terminal's modes is stopped (SIGTTOU), and one that reads from it too.
bool InForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void EnterKeyMode() {
  if (keyMode.load()) return;
  termios raw = savedModes;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Checked right before: a background job must not reach tcsetattr at all.
  if (InForeground() && tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) keyMode.store(true);
}

void InstallStopHandler();

// Ctrl+Z: the terminal gets its modes back before the job stops, as the shell expects of a
// job it takes the terminal from; then the stop itself, by the signal's default action. After
// SIGCONT (fg or bg) the reader finds out whether it is the foreground job again.
void OnTerminalStop(int) {
  const int savedErrno = errno;
  if (keyMode.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // blocked while its own handler runs
  raise(SIGTSTP);                                // the process stops here until continued
  InstallStopHandler();
  errno = savedErrno;
}

void InstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = OnTerminalStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

}  // namespace

bool TerminalKeys::Start(LoopPoster loop) {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedModes) != 0) return false;
  // A read from the terminal by a job that has just been sent to the background fails
  // (EIO) instead of stopping the whole program.
  signal(SIGTTIN, SIG_IGN);
  InstallStopHandler();
  EnterKeyMode();
  stop_.store(false);
  return thread_.Start([this, loop] { Read(loop); });
}

void TerminalKeys::Read(const LoopPoster& loop) {
  while (!stop_.load()) {
    if (!InForeground()) {
      // The shell has the terminal, and it set its own modes when it took it back.
      keyMode.store(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      continue;
    }
    EnterKeyMode();
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&fd, 1, kPollMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    if (ready == 0) continue;
    if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) return;
    unsigned char key = 0;
    const ssize_t got = read(STDIN_FILENO, &key, 1);
    if (got < 0 && (errno == EIO || errno == EINTR)) continue;  // sent to the background meanwhile
    if (got != 1) return;                                       // end of input
    loop.Post(LoopMessage{LoopMessageType::Key, key, {}});
  }
}

void TerminalKeys::Stop() {
  stop_.store(true);
  if (thread_.Exists()) thread_.Join(kJoinLimit);
  signal(SIGTSTP, SIG_DFL);
  if (keyMode.exchange(false) && InForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
}
