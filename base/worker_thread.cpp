#include "base/worker_thread.h"

#include <atomic>

#include "base/log.h"
#include "base/os_services.h"

namespace {

std::atomic<int> overrunning{0};

}  // namespace

int WorkerThreadsOverrunning() { return overrunning.load(); }

void EndProcessIfWorkersOverran(int exitCode) {
  const int running = overrunning.load();
  if (running == 0) return;
  Log("%d worker thread(s) did not stop in time, ending without clean-up", running);
  EndProcessNow(exitCode);
}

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
    if (done->abandoned) --overrunning;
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
    // Under the lock, so the thread's own end either came before this or counts it back.
    if (!finished) {
      done_->abandoned = true;
      ++overrunning;
    }
  }
  if (finished) {
    thread_.join();
  } else {
    thread_.detach();
  }
  done_.reset();
  return finished;
}

bool WorkerThread::Finished() const {
  if (!done_) return false;
  std::lock_guard<std::mutex> guard(done_->lock);
  return done_->finished;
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
