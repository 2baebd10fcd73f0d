#include "base/event_loop.h"

struct LoopQueue {
  struct Timer {
    std::chrono::milliseconds period;
    EventLoop::Clock::time_point due;
  };
  std::mutex lock;
  std::condition_variable changed;
  std::deque<LoopMessage> messages;
  std::map<int, Timer> timers;
  bool quit = false;
  bool ended = false;  // no one handles messages any more

  void End() {
    std::lock_guard<std::mutex> guard(lock);
    ended = true;
    messages.clear();
  }
};

bool LoopPoster::Post(LoopMessage message) const {
  if (!queue_) return false;
  std::lock_guard<std::mutex> guard(queue_->lock);
  if (queue_->ended) return false;
  queue_->messages.push_back(std::move(message));
  queue_->changed.notify_one();
  return true;
}

EventLoop::EventLoop() : queue_(std::make_shared<LoopQueue>()) {}

EventLoop::~EventLoop() { queue_->End(); }

void EventLoop::SetTimer(int id, std::chrono::milliseconds period) {
  std::lock_guard<std::mutex> guard(queue_->lock);
  queue_->timers[id] = LoopQueue::Timer{period, Clock::now() + period};
  queue_->changed.notify_one();
}

void EventLoop::KillTimer(int id) {
  std::lock_guard<std::mutex> guard(queue_->lock);
  queue_->timers.erase(id);
}

void EventLoop::Quit() {
  std::lock_guard<std::mutex> guard(queue_->lock);
  queue_->quit = true;
  queue_->changed.notify_one();
}

void EventLoop::Run(const std::function<void(const LoopMessage&)>& handle) {
  LoopQueue& q = *queue_;
  std::unique_lock<std::mutex> guard(q.lock);
  while (!q.quit) {
    if (!q.messages.empty()) {
      LoopMessage message = std::move(q.messages.front());
      q.messages.pop_front();
      guard.unlock();
      handle(message);
      guard.lock();
      continue;
    }
    // The earliest due timer, if any; ties go to the lower id, as the map orders them.
    auto next = q.timers.end();
    for (auto it = q.timers.begin(); it != q.timers.end(); ++it) {
      if (next == q.timers.end() || it->second.due < next->second.due) next = it;
    }
    if (next == q.timers.end()) {
      q.changed.wait(guard);
      continue;
    }
    const Clock::time_point due = next->second.due;
    if (Clock::now() < due) {
      q.changed.wait_until(guard, due);
      continue;
    }
    const int id = next->first;
    next->second.due = Clock::now() + next->second.period;
    guard.unlock();
    handle(LoopMessage{LoopMessageType::Timer, id, {}});
    guard.lock();
  }
  guard.unlock();
  q.End();
}
