#include "base/event_loop.h"

void EventLoop::Post(LoopMessage message) {
  std::lock_guard<std::mutex> guard(lock_);
  queue_.push_back(std::move(message));
  changed_.notify_one();
}

void EventLoop::SetTimer(int id, std::chrono::milliseconds period) {
  std::lock_guard<std::mutex> guard(lock_);
  timers_[id] = Timer{period, Clock::now() + period};
  changed_.notify_one();
}

void EventLoop::KillTimer(int id) {
  std::lock_guard<std::mutex> guard(lock_);
  timers_.erase(id);
}

void EventLoop::Quit() {
  std::lock_guard<std::mutex> guard(lock_);
  quit_ = true;
  changed_.notify_one();
}

void EventLoop::Run(const std::function<void(const LoopMessage&)>& handle) {
  std::unique_lock<std::mutex> guard(lock_);
  while (!quit_) {
    if (!queue_.empty()) {
      LoopMessage message = std::move(queue_.front());
      queue_.pop_front();
      guard.unlock();
      handle(message);
      guard.lock();
      continue;
    }
    // The earliest due timer, if any; ties go to the lower id, as the map orders them.
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (next == timers_.end() || it->second.due < next->second.due) next = it;
    }
    if (next == timers_.end()) {
      changed_.wait(guard);
      continue;
    }
    const Clock::time_point due = next->second.due;
    if (Clock::now() < due) {
      changed_.wait_until(guard, due);
      continue;
    }
    const int id = next->first;
    next->second.due = Clock::now() + next->second.period;
    guard.unlock();
    handle(LoopMessage{LoopMessageType::Timer, id, {}});
    guard.lock();
  }
}
