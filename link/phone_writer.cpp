// The writer: one thread that drains the send queue into the current phone's socket,
// choosing each packet only once the socket takes more.
#include <chrono>
#include <memory>
#include <utility>

#include "link/link_server.h"

namespace {

constexpr auto kWriterWakeLimit = std::chrono::milliseconds(200);

}  // namespace

void LinkServer::WriterMain() {
  const int waitLimitMs = static_cast<int>(kWriterWakeLimit.count());
  while (running_.load()) {
    wakeEvent_.Wait(kWriterWakeLimit);
    while (running_.load()) {
      std::shared_ptr<Connection> connection;
      uint64_t generation;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (sendQueue_.empty() || !client_) break;
        connection = client_;
        generation = generation_;
      }
      // The packet is chosen only once the socket takes more: a clock reply queued at the
      // front while a slow phone holds the writer here is the next to go.
      const SocketWait wait = WaitUntilWritable(connection->socket, waitLimitMs);
      if (wait == SocketWait::kTimedOut) continue;
      if (wait == SocketWait::kFailed) {
        Disconnect(generation);
        continue;
      }
      std::vector<uint8_t> packet;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (sendQueue_.empty() || generation != generation_) continue;
        packet = std::move(sendQueue_.front());
        sendQueue_.pop_front();
      }
      const bool sent = SendAll(connection->socket, packet.data(), packet.size());
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (generation == generation_) {
          queuedBytes_ = queuedBytes_ > packet.size() ? queuedBytes_ - packet.size() : 0;
        }
      }
      if (!sent) Disconnect(generation);
    }
  }
}
