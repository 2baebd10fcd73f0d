// The one screencast session of the process on a Wayland desktop, shared by the display list
// (the main thread), the capture run (the capture thread) and the portal's answer. Asking the
// portal may wait for the user, so it runs on a thread of its own; the others see the state
// and are told by the change handler when it moved (a grant, a refusal, a new size), which
// the program turns into a display change. A permission is asked for once: a refusal stays
// until the user chooses a display again, a lost session is asked for again with the kept
// token (no question to the user), and a portal that failed is asked again a while later.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "video/wayland/screencast_portal.h"
#include "video/wayland/screencast_steps.h"

class ScreenCastBroker {
 public:
  using PortalFactory = std::function<std::unique_ptr<ScreenCastPortal>()>;
  enum class State { Idle, Asking, Granted, Refused, Failed };

  ScreenCastBroker(PortalFactory connect, TokenStore tokens,
                   std::chrono::milliseconds retryFailedAfter = std::chrono::milliseconds(2000));
  ~ScreenCastBroker();  // ends an open question and closes the session
  ScreenCastBroker(const ScreenCastBroker&) = delete;
  ScreenCastBroker& operator=(const ScreenCastBroker&) = delete;

  // Called on the asking thread or the stream's; must not block nor call back into this.
  void SetChangeHandler(std::function<void()> changed);

  // The granted output, or the state that keeps it away. With no session and no answer that
  // holds, this starts the question.
  State Look(ScreenCastStream& stream);
  // The status text while no output is granted: refused, asking, or empty.
  std::string ProblemText();
  // A new choice of the user: the session closes and the desktop is asked afresh.
  void AskAgain();
  // For a capture run: a descriptor of its own of the granted PipeWire remote and the
  // node; false (and the question started if none holds) while nothing is granted.
  bool TakeRemote(int& fd, uint32_t& node);
  // The capture saw the session end (its stream gone): closed here, asked for again.
  void ReportLost();
  // True once the portal said the session ended. Does not block.
  bool SessionEnded();
  // The stream's format says the output has another size now.
  void NoteSize(int32_t width, int32_t height);

 private:
  void StartAsking(bool useStoredToken);  // with lock_ held
  void AskIfDue();                        // with lock_ held: Idle, or Failed long enough ago
  void Ask(bool useStoredToken);
  void CloseSession();  // with lock_ held
  void Changed();

  PortalFactory connect_;
  TokenStore tokens_;
  const std::chrono::milliseconds retryFailedAfter_;
  std::chrono::steady_clock::time_point failedAt_;
  std::mutex handlerLock_;
  std::function<void()> changed_;
  std::mutex lock_;
  State state_ = State::Idle;
  std::unique_ptr<ScreenCastPortal> portal_;
  int remoteFd_ = -1;
  ScreenCastStream stream_;
  std::thread asker_;
  std::atomic<bool> stop_{false};
};
