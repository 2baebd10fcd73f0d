// Records what a LinkServer reports through its callbacks, for tests that wait on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "link/link_server.h"

class LinkEvents {
 public:
  using State = std::pair<bool, std::string>;

  void Attach(LinkServer& server) {
    server.stateCallback = [this](bool connected, const std::string& peer) {
      Record([&] { states_.emplace_back(connected, peer); });
    };
    server.keyframeCallback = [this] { Record([&] { ++keyframes_; }); };
    server.commandCallback = [this](const std::string& text) { Record([&] { commands_.push_back(text); }); };
  }

  // True when the predicate held within limit.
  bool WaitFor(const std::function<bool()>& predicate,
               std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, limit, predicate);
  }
  bool WaitForStates(size_t count) {
    return WaitFor([&] { return states_.size() >= count; });
  }
  bool WaitForCommands(size_t count) {
    return WaitFor([&] { return commands_.size() >= count; });
  }
  bool WaitForKeyframes(int count) {
    return WaitFor([&] { return keyframes_ >= count; });
  }

  std::vector<State> States() {
    std::lock_guard<std::mutex> guard(lock_);
    return states_;
  }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> guard(lock_);
    return commands_;
  }
  int Keyframes() {
    std::lock_guard<std::mutex> guard(lock_);
    return keyframes_;
  }

 private:
  void Record(const std::function<void()>& change) {
    std::lock_guard<std::mutex> guard(lock_);
    change();
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<State> states_;
  std::vector<std::string> commands_;
  int keyframes_ = 0;
};
