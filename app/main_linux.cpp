// The Linux program: the same start-up as on Windows where it applies, with a main-thread
// event loop in place of the window.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/event_loop.h"
#include "app/log.h"
#include "app/options.h"
#include "app/startup_options.h"
#include "app/version.h"
#include "app/window_ids.h"

namespace {

// mkdir -p; an existing folder is fine.
void MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
  }
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

std::string HomeFolder() { return EnvOr("HOME", "/tmp"); }

// One instance per user: an advisory lock on a file in the runtime folder (the cache folder
// when that is unset). The descriptor stays open, and so locked, until the process ends.
bool TakeSingleInstanceLock() {
  std::string folder = EnvOr("XDG_RUNTIME_DIR", "");
  if (folder.empty()) folder = EnvOr("XDG_CACHE_HOME", HomeFolder() + "/.cache");
  MakeFolders(folder);
  const std::string path = folder + "/quorven-link.lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // nowhere to lock: run rather than refuse
  return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

WideString DefaultLogPath() {
  const std::string folder = EnvOr("XDG_STATE_HOME", HomeFolder() + "/.local/state") + "/quorven-link";
  MakeFolders(folder);
  return ToWide(folder + "/link.log");
}

// SIGINT and SIGTERM are blocked in every thread and taken here, so the close runs on the
// main thread in the same order as a closed window.
void WatchSignals(EventLoop* loop, sigset_t set) {
  std::thread([loop, set] {
    int signal = 0;
    while (sigwait(&set, &signal) == 0) {
      loop->Post(LoopMessage{LoopMessageType::Close, signal, {}});
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  InitProcessArguments(argc, argv);

  // 1. Single instance: a second start exits 0 without logging.
  if (!TakeSingleInstanceLock() && !HasOption(u"--allow-second")) return 0;

  // 2-3. Log.
  const WideString* logOption = OptionValue(u"--log");
  LogOpen(logOption ? *logOption : DefaultLogPath());
  Log("QUORVEN Link for Linux %s starting", kVersionText);

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a vanished phone must fail a send, not end the process

  // 8. Options the workers read.
  const StartupOptions options = ReadStartupOptions();

  EventLoop loop;
  WatchSignals(&loop, signals);

  // 10, 15-19: wiring, link, displays, sources and hotkey come with their subsystems.

  // 20-21. Timers.
  if (options.haveQuitAfter) {
    loop.SetTimer(TIMER_QUIT, std::chrono::milliseconds(QuitTimerPeriodMs(options.quitAfterSeconds)));
  }
  if (options.stats) loop.SetTimer(TIMER_STATS, std::chrono::milliseconds(kStatsPeriodMs));

  // 23. The loop.
  loop.Run([&](const LoopMessage& m) {
    switch (m.type) {
      case LoopMessageType::Timer:
        if (m.value == TIMER_QUIT) loop.Post(LoopMessage{LoopMessageType::Close, 0, {}});
        break;
      case LoopMessageType::Close:
        Log("closing");
        loop.Quit();
        break;
      default:
        break;
    }
  });

  // 24.
  Log("bye");
  return 0;
}
