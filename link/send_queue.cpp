#include "link/send_queue.h"

#include <algorithm>
#include <cmath>
#include <utility>

void SendQueue::PushControl(std::vector<uint8_t> packet, bool atFront) {
  bytes_ += packet.size();
  Entry entry{std::move(packet), Kind::kControl, 0.0, 0.0};
  if (atFront) {
    ahead_.push_front(std::move(entry));
  } else if (behind_.empty()) {
    ahead_.push_back(std::move(entry));
  } else {
    behind_.push_back(std::move(entry));
  }
}

void SendQueue::PushSound(std::vector<uint8_t> packet, double timestamp, double queuedAt) {
  bytes_ += packet.size();
  ahead_.push_back(Entry{std::move(packet), Kind::kSound, timestamp, queuedAt});
}

void SendQueue::PushVideo(const std::vector<uint8_t>* config, std::vector<uint8_t> frame, double timestamp,
                          bool interFrame, double queuedAt) {
  if (config) {
    bytes_ += config->size();
    behind_.push_back(Entry{*config, Kind::kConfig, timestamp, queuedAt});
  }
  bytes_ += frame.size();
  behind_.push_back(Entry{std::move(frame), interFrame ? Kind::kInterFrame : Kind::kKeyframe, timestamp, queuedAt});
}

bool SendQueue::Pop(std::vector<uint8_t>& out) {
  if (keyframeNext_ && !behind_.empty()) {
    Take(behind_, out);
  } else if (!ahead_.empty()) {
    Take(ahead_, out);
  } else if (!behind_.empty()) {
    Take(behind_, out);
  } else {
    return false;
  }
  return true;
}

void SendQueue::Take(std::deque<Entry>& from, std::vector<uint8_t>& out) {
  Entry& front = from.front();
  out = std::move(front.bytes);
  sendingBytes_ = out.size();
  sendingMedia_ = front.kind != Kind::kControl;
  sendingTimestamp_ = front.timestamp;
  sendingQueuedAt_ = front.queuedAt;
  keyframeNext_ = front.kind == Kind::kConfig;
  from.pop_front();
  if (&from == &behind_ && !keyframeNext_) MoveControlAhead();
}

// The picture packet at the front is gone: what was queued behind it up to the next one
// joins the packets ahead, behind the sound that passed it.
void SendQueue::MoveControlAhead() {
  while (!behind_.empty() && behind_.front().kind == Kind::kControl) {
    ahead_.push_back(std::move(behind_.front()));
    behind_.pop_front();
  }
}

size_t SendQueue::DropWaitingInterFrames() {
  size_t dropped = 0;
  for (const Entry& entry : behind_) {
    if (entry.kind != Kind::kInterFrame) continue;
    bytes_ -= entry.bytes.size();
    ++dropped;
  }
  if (dropped == 0) return 0;
  behind_.erase(std::remove_if(behind_.begin(), behind_.end(),
                               [](const Entry& entry) { return entry.kind == Kind::kInterFrame; }),
                behind_.end());
  if (!keyframeNext_) MoveControlAhead();
  return dropped;
}

void SendQueue::Sent() {
  bytes_ = bytes_ > sendingBytes_ ? bytes_ - sendingBytes_ : 0;
  sendingBytes_ = 0;
  sendingMedia_ = false;
}

void SendQueue::Clear() {
  ahead_.clear();
  behind_.clear();
  keyframeNext_ = false;
  bytes_ = 0;
  sendingBytes_ = 0;
  sendingMedia_ = false;
}

// Each stream waits in its own order, so its oldest packet is its first one: the first
// sound in ahead_ (behind a few control packets at most) and the front of behind_.
double SendQueue::Oldest(double Entry::*field, double sending) const {
  double oldest = INFINITY;
  auto consider = [&oldest](double value) {
    if (std::isfinite(value) && value < oldest) oldest = value;
  };
  if (sendingMedia_) consider(sending);
  for (const Entry& entry : ahead_) {
    if (entry.kind == Kind::kSound) {
      consider(entry.*field);
      break;
    }
  }
  if (!behind_.empty()) consider(behind_.front().*field);
  return oldest;
}

double SendQueue::Age(double now) const {
  const double age = now - Oldest(&Entry::timestamp, sendingTimestamp_);
  return age > 0.0 ? age : 0.0;  // also 0 when nothing was found (now - infinity)
}

double SendQueue::WaitAge(double now) const {
  const double age = now - Oldest(&Entry::queuedAt, sendingQueuedAt_);
  return age > 0.0 ? age : 0.0;
}
