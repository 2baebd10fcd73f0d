// The Linux program: the same start-up as on Windows where it applies, with a main-thread
// event loop in place of the window.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "base/event_loop.h"
#include "base/log.h"
#include "base/options.h"
#include "base/os_services.h"
#include "base/version.h"
#include "program/instance_lock_linux.h"
#include "program/options_help.h"
#include "program/run_log.h"
#include "program/startup_options.h"
#include "program/user_folders_linux.h"
#include "program/worker_wiring.h"
#include "video/linux/screen_system_linux.h"
#include "video/screen_device.h"
#include "window/front_end_keys.h"
#include "window/linux/front_end_linux.h"
#include "window/linux/hotkey_x11.h"
#include "window/linux/terminal_keys_linux.h"
#include "window/paint_decisions.h"
#include "window/stats_line.h"
#include "window/window_ids.h"
#include "window/window_logic.h"

namespace {

// The state folder + the instance's log name.
WideString DefaultLogPath(int instance) { return ToWide(StateFolder() + "/") + InstanceLogName(instance); }

// A second start without "--allow-second": it neither runs nor logs (the log is the running
// one's), but says where the running one is.
void SayAlreadyRunning() {
  const RunningInstance running = ReadRunningInstance();
  std::string text = "QUORVEN Link is already running";
  if (running.pid > 0) {
    text += " (process " + std::to_string(running.pid);
    if (running.port > 0) text += ", port " + std::to_string(running.port);
    text += ")";
    if (!running.logPath.empty()) text += "; its log is " + running.logPath;
    text += ". Ctrl+C in its terminal or kill " + std::to_string(running.pid) + " ends it";
  }
  text += "; --allow-second starts another one beside it.\n";
  WriteToTerminal(TerminalStream::kErrors, text);
}

// SIGINT and SIGTERM are blocked in every thread and taken here, so the close runs on the
// main thread in the same order as a closed window.
// The watcher is never joined; once the loop has ended its posts are dropped.
void WatchSignals(LoopPoster loop, sigset_t set) {
  std::thread([loop, set] {
    int signal = 0;
    while (sigwait(&set, &signal) == 0) {
      loop.Post(LoopMessage{LoopMessageType::Close, signal, {}});
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  PrepareXlibForThreads();
  InitProcessArguments(argc, argv);

  // Answered before the single-instance rule, so that they work beside a running instance,
  // and without a log.
  if (HasOption(u"--help")) {
    std::fputs("Usage: quorven-link [OPTION]...\n\n", stdout);
    std::fputs(kOptionsHelpText, stdout);
    return 0;
  }
  if (HasOption(u"--version")) {
    std::printf("QUORVEN Link %s\n", kVersionText);
    return 0;
  }

  // Single instance: a second start exits 0 without logging.
  const InstanceLock instance = TakeInstanceLock(HasOption(u"--allow-second"));
  if (instance.number == 0) {
    SayAlreadyRunning();
    return 0;
  }

  // Log: "--log" when it can be written, else the default.
  WideString logUsed;
  const std::string logNote = OpenRunLog(OptionValue(u"--log"), DefaultLogPath(instance.number), logUsed);
  const std::string logPath = ToUtf8(logUsed);
  Log("QUORVEN Link for Linux %s starting", kVersionText);
  if (!logNote.empty()) Notice("%s", logNote.c_str());

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a vanished phone must fail a send, not end the process

  // Options the workers read, and what was ignored of them.
  const StartupOptions options = ReadStartupOptions();
  for (const std::string& note : options.notes) Notice("%s", note.c_str());

  // The session's capture, before the workers that use it exist.
  const bool portalCapture = SelectScreenBackend().backend == ScreenBackend::Portal;

  EventLoop loop;
  WatchSignals(loop.Poster(), signals);

  // Wiring: the link's network threads reach the main thread through the loop's queue. The
  // link lives in static storage and a reader thread may still report during its stop, after
  // this function has returned: the callbacks hold a poster, not the loop.
  LinkToWindow toWindow;
  toWindow.state = [poster = loop.Poster()](bool connected, const std::string& peer) {
    poster.Post(LoopMessage{LoopMessageType::LinkState, connected ? 1 : 0, peer});
  };
  toWindow.command = [poster = loop.Poster()](const std::string& json) {
    poster.Post(LoopMessage{LoopMessageType::LinkCommand, 0, json});
  };
  WireWorkers(options, toWindow);
  // The portal's answer (and a new size of the shared output) changes the display list.
  SetScreenChangeHandler([poster = loop.Poster()] {
    poster.Post(LoopMessage{LoopMessageType::DisplayChange, 0, {}});
  });

  // In place of the window: its logic on this thread, its state in the log.
  LoopWindowHost host(loop);
  MainWindowLogic logic(host, ProcessWorkers(), SharedSourceSettings(), SharedLevelMeters(), SharedLinkStats(),
                        SharedSendSound());
  logic.SetTestTakeSeconds(options.testTakeSeconds);
  logic.OnCreate();

  // Phone link.
  StartPhoneLink(options);
  const AddressView address = ProcessWorkers().LinkAddress();
  DescribeInstance(instance, address.port, logPath);

  // Display picker, its enabled state, the source.
  logic.StartSources();

  // Global hotkey, where an X display is reachable. A Wayland desktop lets no client grab
  // keys for itself (through XWayland it would hear only keys typed into X windows).
  X11Hotkey hotkey;
  if (portalCapture) {
    Log("window: Ctrl+Alt+R cannot be grabbed on a Wayland desktop; Enter in this terminal starts or stops the take");
  } else if (hotkey.Register(loop.Poster())) {
    host.SetHotkeyRelease([&hotkey] { hotkey.Unregister(); });
  }

  // Timers.
  if (options.haveQuitAfter) {
    loop.SetTimer(TIMER_QUIT, std::chrono::milliseconds(QuitTimerPeriodMs(options.quitAfterSeconds)));
  }
  if (options.stats) loop.SetTimer(TIMER_STATS, std::chrono::milliseconds(kStatsPeriodMs));

  // Without a window, the terminal shows what a user needs: that it runs and where its log
  // is, where a phone connects, and the keys.
  Notice("QUORVEN Link is running%s%s", logPath.empty() ? "" : "; its log is ", logPath.c_str());
  if (address.listening) {
    std::string where = ToUtf8(ChooseAddressLine(address).text);
    // After a failed announcement (said above) no phone lists the PC under any name.
    if (!address.loopbackOnly && ProcessWorkers().AnnounceStatus() <= 0)
      where += " (TESSIVO lists this PC as \u201c" + ToUtf8(ProcessWorkers().AnnouncedName()) + "\u201d)";
    Notice("%s", where.c_str());
  }
  TerminalKeys keys;
  if (keys.Start(loop.Poster())) {
    Notice("window: keys: Enter starts or stops the take, p test pattern, s send sound, 1-9 display; Ctrl+C ends");
  } else {
    Notice("window: Ctrl+C or SIGTERM ends the program");
  }

  // The loop, until the close has run.
  bool closed = false;
  loop.Run([&](const LoopMessage& m) {
    if (closed) return;
    switch (m.type) {
      case LoopMessageType::Timer:
        logic.OnTimer(static_cast<int>(m.value));
        if (m.value == TIMER_STATS) {
          // No window paints the meters here: the terminal shows them beside the stats.
          LevelMeters& meters = SharedLevelMeters();
          float left, right;
          {
            std::lock_guard<std::mutex> guard(meters.lock);
            left = meters.shownLeft;
            right = meters.shownRight;
          }
          Log("%s", FormatSoundStatsLine(left, right, ProcessWorkers().SoundStatus()).c_str());
        }
        break;
      case LoopMessageType::Close:
        closed = true;
        logic.OnClose();  // ends with loop.Quit
        break;
      case LoopMessageType::LinkState:
        logic.OnLinkState(m.value != 0);
        if (m.value != 0) {
          Log("window: phone connected, a take can start (Enter or Ctrl+Alt+R)");
        } else {
          Log("window: phone gone");
        }
        break;
      case LoopMessageType::LinkCommand:
        logic.OnLinkCommand(m.text);
        break;
      case LoopMessageType::Key:
        HandleFrontEndKey(m.value, logic, host);
        break;
      case LoopMessageType::DisplayChange:
        logic.OnDisplayChange();
        // No window shows the status line: the terminal says why nothing is captured.
        if (ProcessWorkers().ListDisplays().empty()) Log("window: %s", NoScreenText().c_str());
        break;
    }
  });
  keys.Stop();  // the terminal gets its modes back

  Log("bye");
  EndWorkers(0);
  return 0;
}
