// The writer: one thread that drains the send queue into the current phone's socket in
// bounded pieces, choosing each packet only once the socket takes more, and measuring the
// rate at which the connection takes them.
#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "link/link_server.h"

namespace {

constexpr auto kWriterWakeLimit = std::chrono::milliseconds(200);
// The most handed to the system in one call. The socket never blocks, so a call returns at
// once anyway; between pieces the writer looks again whether the phone it sends to is still
// the current one, and a large keyframe does not hold it past a replace or a close. The
// system takes a whole call once it has room, so a piece also bounds what waits unsent
// ahead of the next packet (sound, a clock reply): on Linux the room comes below half the
// low-water mark of 16 KiB (socket_posix.cpp), which leaves at most 24 KiB; with pieces of
// 64 KiB a link of 6 Mbit/s held 65 kB there, 90 ms.
constexpr size_t kPieceBytes = 16 * 1024;

}  // namespace

// The packet being sent lives here, moved out of the queue, until its last byte is taken;
// it belongs to the connection it was taken for and is dropped when that one is gone. A
// connection always starts at a packet's first byte: a new one has a queue of its own.
void LinkServer::WriterMain() {
  const int waitLimitMs = static_cast<int>(kWriterWakeLimit.count());
  std::vector<uint8_t> packet;
  size_t sentBytes = 0;
  bool sending = false;
  uint64_t generation = 0;
  // While something waits for the connection, the time of the writer's last piece, or of
  // the start of the wait: the rate counts only such time.
  bool waiting = false;
  double mark = 0.0;
  while (running_.load()) {
    wakeEvent_.Wait(kWriterWakeLimit);
    while (running_.load()) {
      std::shared_ptr<Connection> connection;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (!client_ || generation != generation_) {
          sending = false;
          waiting = false;
        }
        if (!client_ || (!sending && queue_.Empty())) {
          waiting = false;
          break;
        }
        connection = client_;
        generation = generation_;
      }
      if (!waiting) {
        waiting = true;
        mark = MonotonicSeconds();
      }
      // The packet is chosen only once the socket takes more: a clock reply queued at the
      // front while a slow phone holds the writer here is the next to go.
      const SocketWait wait = WaitUntilWritable(connection->socket, waitLimitMs);
      if (wait == SocketWait::kFailed) {
        Disconnect(generation);
        continue;
      }
      if (wait == SocketWait::kTimedOut) {
        const double now = MonotonicSeconds();
        std::lock_guard<std::mutex> guard(lock_);
        if (generation == generation_) sendRate_.Add(0, now - mark);
        mark = now;
        continue;
      }
      if (!sending) {
        std::lock_guard<std::mutex> guard(lock_);
        if (generation != generation_ || !queue_.Pop(packet)) continue;
        sending = true;
        sentBytes = 0;
      }
      const size_t piece = std::min(kPieceBytes, packet.size() - sentBytes);
      const long sent = piece > 0 ? SendSome(connection->socket, packet.data() + sentBytes, piece) : 0;
      if (sent == kWouldBlock) continue;
      if (piece > 0 && sent <= 0) {
        Disconnect(generation);
        continue;
      }
      sentBytes += static_cast<size_t>(sent);
      const double now = MonotonicSeconds();
      std::lock_guard<std::mutex> guard(lock_);
      if (generation != generation_) continue;
      sendRate_.Add(static_cast<size_t>(sent), now - mark);
      mark = now;
      if (sentBytes == packet.size()) {
        queue_.Sent();
        sending = false;
      }
    }
  }
}
