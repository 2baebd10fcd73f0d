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
#include <memory>
#include <mutex>
#include <string>

enum class LoopMessageType {
  Timer,          // value = timer id
  Close,          // as WM_CLOSE: begin the orderly shutdown
  LinkState,      // value = 1 connected, 0 gone; text = peer address
  LinkCommand,    // text = the command's JSON
  Key,            // value = the key read from the terminal
  DisplayChange,  // as WM_DISPLAYCHANGE: the display list may differ now
};

struct LoopMessage {
  LoopMessageType type = LoopMessageType::Close;
  int64_t value = 0;
  std::string text;
};

// The queue the loop and its posters share. It lives as long as the last of them, so a
// thread that outlives the loop (a link reader during the shutdown, the signal watcher,
// a worker whose bounded join gave up) still posts into valid memory.
struct LoopQueue;

// What other threads keep to post to the loop. Once the loop has ended (Run returned, or
// the loop is gone), posting drops the message.
class LoopPoster {
 public:
  LoopPoster() = default;
  // False when the message was dropped because the loop has ended (or there is none).
  bool Post(LoopMessage message) const;

 private:
  friend class EventLoop;
  explicit LoopPoster(std::shared_ptr<LoopQueue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<LoopQueue> queue_;
};

class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;

  EventLoop();
  // Ends the loop for its posters.
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  bool Post(LoopMessage message) { return Poster().Post(std::move(message)); }
  LoopPoster Poster() const { return LoopPoster(queue_); }
  // Fires every period until killed; setting an existing id restarts it.
  void SetTimer(int id, std::chrono::milliseconds period);
  void KillTimer(int id);
  // Ends Run after the message being handled.
  void Quit();
  // Handles messages and timers until Quit; then the loop has ended: messages not handled
  // are discarded and later posts are dropped.
  void Run(const std::function<void(const LoopMessage&)>& handle);

 private:
  std::shared_ptr<LoopQueue> queue_;
};
