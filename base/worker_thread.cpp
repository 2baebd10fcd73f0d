#include "base/worker_thread.h"

WorkerThread::~WorkerThread() {
  if (thread_.joinable()) thread_.detach();
}

bool WorkerThread::Start(std::function<void()> body) {
  if (thread_.joinable()) return false;
  done_ = std::make_shared<Done>();
  std::shared_ptr<Done> done = done_;
  thread_ = std::thread([done, body = std::move(body)] {
    body();
    std::lock_guard<std::mutex> guard(done->lock);
    done->finished = true;
    done->changed.notify_all();
  });
  return true;
}

bool WorkerThread::Join(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return true;
  bool finished;
  {
    std::unique_lock<std::mutex> guard(done_->lock);
    finished = done_->changed.wait_for(guard, limit, [&] { return done_->finished; });
  }
  if (finished) {
    thread_.join();
  } else {
    thread_.detach();
  }
  done_.reset();
  return finished;
}

void AutoResetEvent::Signal() {
  std::lock_guard<std::mutex> guard(lock_);
  signalled_ = true;
  changed_.notify_one();
}

bool AutoResetEvent::Wait(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(lock_);
  const bool got = changed_.wait_for(guard, limit, [&] { return signalled_; });
  signalled_ = false;
  return got;
}
