// The main thread's loop for the Linux front-end: posted messages and periodic timers, the
// counterpart of a window's message queue and SetTimer. Any thread may post; only the
// thread inside Run handles.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

enum class LoopMessageType {
  Timer,        // value = timer id
  Close,        // as WM_CLOSE: begin the orderly shutdown
  LinkState,    // value = 1 connected, 0 gone; text = peer address
  LinkCommand,  // text = the command's JSON
  Key,          // value = the key read from the terminal
};

struct LoopMessage {
  LoopMessageType type = LoopMessageType::Close;
  int64_t value = 0;
  std::string text;
};

class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;

  void Post(LoopMessage message);
  // Fires every period until killed; setting an existing id restarts it.
  void SetTimer(int id, std::chrono::milliseconds period);
  void KillTimer(int id);
  // Ends Run after the message being handled.
  void Quit();
  void Run(const std::function<void(const LoopMessage&)>& handle);

 private:
  struct Timer {
    std::chrono::milliseconds period;
    Clock::time_point due;
  };
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<LoopMessage> queue_;
  std::map<int, Timer> timers_;
  bool quit_ = false;
};
