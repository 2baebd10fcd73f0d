// Each phone's reader: a thread per accepted connection that reads the phone's packets and
// hands them to HandlePacket until the connection ends, then reports that end.
#include <memory>
#include <utility>

#include "link/control_messages.h"
#include "link/link_server.h"
#include "link/packet_reader.h"

namespace {

constexpr int kReaderWaitMs = 500;

}  // namespace

void LinkServer::StartReader(std::shared_ptr<Connection> connection, uint64_t generation) {
  auto reader = std::make_unique<WorkerThread>();
  reader->Start([this, connection, generation] { ReaderMain(connection, generation); });
  std::lock_guard<std::mutex> guard(readersLock_);
  std::vector<std::unique_ptr<WorkerThread>> live;
  for (std::unique_ptr<WorkerThread>& old : readers_) {
    if (old->Finished()) {
      old->Join(std::chrono::milliseconds(0));  // its body has returned: only the thread's own exit is left
    } else {
      live.push_back(std::move(old));
    }
  }
  live.push_back(std::move(reader));
  readers_.swap(live);
}

// The socket does not block (for the writer's sake), so the reader waits for bytes itself,
// a bounded time at once, and gives up once the connection has been ended: an abort wakes
// the wait on Linux, while Windows is not documented to end a select on a shutdown.
void LinkServer::ReaderMain(std::shared_ptr<Connection> connection, uint64_t generation) {
  const SocketHandle socket = connection->socket;
  const ReceiveFunction receive = [&connection, socket](uint8_t* data, size_t size) {
    for (;;) {
      const long got = ReceiveSome(socket, data, size);
      if (got != kWouldBlock) return got;
      if (connection->aborted.load()) return -1L;
      if (WaitUntilReadable(socket, kReaderWaitMs) == SocketWait::kFailed) return -1L;
    }
  };
  std::vector<uint8_t> payload;
  uint8_t type = 0;
  PacketReadResult read;
  while ((read = ReadPacket(receive, kIncomingPayloadLimit - 1, type, payload)) == PacketReadResult::kPacket) {
    // After Stop's goodbye nobody is there to answer; the phone's packets are only drained.
    if (!connection->draining.load()) HandlePacket(*this, type, payload.data(), payload.size());
  }
  if (read == PacketReadResult::kClosed && connection->draining.load()) connection->closedByPhone.store(true);
  Disconnect(generation);
}
