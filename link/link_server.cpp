#include "link/link_server.h"

#include <thread>
#include <utility>

#include "base/log.h"
#include "link/control_messages.h"
#include "link/host_name.h"
#include "link/packet.h"
#include "link/packet_reader.h"
#include "link/peer_text.h"

namespace {

constexpr int kListenBacklog = 4;
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);
constexpr auto kWriterWakeLimit = std::chrono::milliseconds(200);

std::vector<uint8_t> MakeInfoPacket(const std::string& info) {
  return MakePacket(PacketType::Info, reinterpret_cast<const uint8_t*>(info.data()), info.size());
}

// Every interface, or the IPv4 loopback address in its IPv4-mapped form (::ffff:127.0.0.1),
// which a dual-stack socket needs to take IPv4 connections.
void FillBindAddress(bool loopbackOnly, uint8_t address[16]) {
  for (int i = 0; i < 16; ++i) address[i] = 0;
  if (loopbackOnly) {
    address[10] = 0xff;
    address[11] = 0xff;
    address[12] = 127;
    address[15] = 1;
  }
}

}  // namespace

LinkServer::~LinkServer() {
  Stop();
  WaitForThreads(std::chrono::milliseconds(3000));
}

bool LinkServer::Start(uint16_t requestedPort, bool loopbackOnly, bool advertise) {
  SocketSystemStart();
  if (announcedName.empty()) announcedName = DefaultComputerName();

  listenSocket_ = OpenTcp6Socket();
  SetDualStack(listenSocket_);
  SetExclusiveBind(listenSocket_);
  uint8_t address[16];
  FillBindAddress(loopbackOnly, address);
  if (!BindIPv6(listenSocket_, address, requestedPort)) {
    // The port is taken: let the system choose one; the log and the announcement carry it.
    BindIPv6(listenSocket_, address, 0);
  }
  port = BoundPort(listenSocket_);

  if (listenSocket_ == kInvalidSocket || !ListenOn(listenSocket_, kListenBacklog)) {
    Log("listen failed: %d", LastSocketError());
    if (listenSocket_ != kInvalidSocket) CloseSocket(listenSocket_);
    listenSocket_ = kInvalidSocket;
    SetStatusText("Could not open the network link");
    return false;
  }
  Log("listening on %s port %u", loopbackOnly ? "127.0.0.1" : "all interfaces", static_cast<unsigned>(port));
  running_.exchange(true);
  ready.exchange(true);
  SetStatusText("Ready");

  writerThread_.Start([this] { WriterMain(); });
  const SocketHandle listening = listenSocket_;
  acceptThread_.Start([this, listening] { AcceptMain(listening); });

  if (!loopbackOnly || advertise) {
    Announce(loopbackOnly);
  } else {
    announceStatus.store(0);  // nothing announced, so no failure to show
  }
  return true;
}

void LinkServer::Stop() {
  running_.exchange(false);
  WithdrawAnnouncement();
  if (listenSocket_ != kInvalidSocket) {
    StopListening(listenSocket_);
    listenSocket_ = kInvalidSocket;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (client_) {
      client_->Abort();
      client_.reset();
    }
    phoneConnected.store(false);
  }
  wakeEvent_.Signal();
}

bool LinkServer::WaitForThreads(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto left = [&] {
    const auto now = std::chrono::steady_clock::now();
    return now >= deadline ? std::chrono::milliseconds(0)
                           : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
  };
  bool ended = acceptThread_.Join(left());
  ended = writerThread_.Join(left()) && ended;
  std::vector<std::unique_ptr<WorkerThread>> readers;
  {
    std::lock_guard<std::mutex> guard(readersLock_);
    readers.swap(readers_);
  }
  for (const std::unique_ptr<WorkerThread>& reader : readers) ended = reader->Join(left()) && ended;
  return ended;
}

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

void LinkServer::AcceptMain(SocketHandle listenSocket) {
  while (running_.load()) {
    SocketAddress peer;
    const SocketHandle accepted = AcceptConnection(listenSocket, &peer);
    if (accepted == kInvalidSocket) {
      if (!running_.load()) break;
      std::this_thread::sleep_for(kAcceptRetryDelay);
      continue;
    }
    TuneConnection(accepted);
    const std::string peerText = PeerText(peer);
    auto connection = std::make_shared<Connection>(accepted);
    // Info is the first packet of the phone's fresh queue, put there as the phone is
    // registered: queued after it, a keyframe or sound queued meanwhile would reach the phone
    // first. It is made before the lock, as the provider reads the window's state under a
    // lock of its own.
    const std::string info = infoProvider ? infoProvider() : std::string();
    uint64_t generation;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!running_.load()) break;  // Stop came while this phone was being accepted
      // The older phone goes without any notification; its reader sees the shutdown and
      // its late Disconnect no longer matches the generation.
      if (client_) client_->Abort();
      client_ = connection;
      generation = ++generation_;
      sendQueue_.clear();
      queuedBytes_ = 0;
      if (infoProvider) {
        sendQueue_.push_back(MakeInfoPacket(info));
        queuedBytes_ = sendQueue_.back().size();
      }
      phoneConnected.store(true);
      // Under the lock: a reader or writer that fails at once cannot report the end of this
      // connection before its start has been reported.
      if (stateCallback) stateCallback(true, peerText);
    }
    wakeEvent_.Signal();
    Log("phone connected from %s", peerText.c_str());
    // A change of the source or the displays while this phone was being registered was sent
    // to the phone before it, if any: this one hears of it too.
    if (infoProvider) {
      const std::string now = infoProvider();
      if (now != info) EnqueueControl(MakeInfoPacket(now), false);
    }
    StartReader(connection, generation);
    if (keyframeCallback) keyframeCallback();
  }
}

void LinkServer::ReaderMain(std::shared_ptr<Connection> connection, uint64_t generation) {
  const SocketHandle socket = connection->socket;
  const ReceiveFunction receive = [socket](uint8_t* data, size_t size) { return ReceiveSome(socket, data, size); };
  std::vector<uint8_t> payload;
  uint8_t type = 0;
  while (ReadPacket(receive, kIncomingPayloadLimit - 1, type, payload) == PacketReadResult::kPacket) {
    HandlePacket(*this, type, payload.data(), payload.size());
  }
  Disconnect(generation);
}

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
      const WriteWait wait = WaitUntilWritable(connection->socket, waitLimitMs);
      if (wait == WriteWait::kTimedOut) continue;
      if (wait == WriteWait::kFailed) {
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

bool LinkServer::Enqueue(const std::vector<uint8_t>& packet, bool droppable) {
  return EnqueueCopies(nullptr, packet, droppable, VideoFrameKind::kNone);
}

bool LinkServer::EnqueueVideoFrame(const std::vector<uint8_t>& config, const std::vector<uint8_t>& frame,
                                   bool keyframe) {
  if (!keyframe) return EnqueueCopies(nullptr, frame, true, VideoFrameKind::kInterFrame);
  return EnqueueCopies(config.empty() ? nullptr : &config, frame, false, VideoFrameKind::kKeyframe);
}

// The keyframe test sits under the same lock as the queueing: the encoder may have made a
// frame before a new phone's keyframe request reached it, and that frame must not slip in
// between the accept and the keyframe. A keyframe and its configuration go in together, so
// a phone that connects between the two never gets the keyframe alone.
bool LinkServer::EnqueueCopies(const std::vector<uint8_t>* ahead, const std::vector<uint8_t>& packet, bool droppable,
                               VideoFrameKind frame) {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!client_ || (droppable && queuedBytes_ > kDroppableLimit)) return false;
    if (frame == VideoFrameKind::kInterFrame && !client_->keyframeQueued) return false;
    generation = generation_;
    const size_t size = packet.size() + (ahead ? ahead->size() : 0);
    if (queuedBytes_ + size <= kStalledPhoneLimit) {
      queuedBytes_ += size;
      if (ahead) sendQueue_.push_back(*ahead);
      sendQueue_.push_back(packet);
      if (frame == VideoFrameKind::kKeyframe) client_->keyframeQueued = true;
      generation = 0;
    }
  }
  if (generation != 0) {
    CloseStalledPhone(generation);
    return false;
  }
  wakeEvent_.Signal();
  return true;
}

bool LinkServer::HasRoomForDroppable() const {
  std::lock_guard<std::mutex> guard(lock_);
  return client_ && queuedBytes_ <= kDroppableLimit;
}

void LinkServer::EnqueueControl(std::vector<uint8_t> packet, bool atFront) {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!client_) return;
    generation = generation_;
    if (queuedBytes_ + packet.size() <= kStalledPhoneLimit) {
      queuedBytes_ += packet.size();
      if (atFront) {
        sendQueue_.push_front(std::move(packet));
      } else {
        sendQueue_.push_back(std::move(packet));
      }
      generation = 0;
    }
  }
  if (generation != 0) {
    CloseStalledPhone(generation);
    return;
  }
  wakeEvent_.Signal();
}

// Generations start at 1, so 0 above means "queued".
void LinkServer::CloseStalledPhone(uint64_t generation) {
  Log("phone stopped reading, closing the link");
  Disconnect(generation);
}

void LinkServer::Disconnect(uint64_t generation) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (generation != generation_ || !client_) return;
    client_->Abort();
    client_.reset();
    sendQueue_.clear();
    queuedBytes_ = 0;
    phoneConnected.store(false);
    if (stateCallback) stateCallback(false, std::string());
  }
  Log("phone disconnected");
}

void LinkServer::SetStatusText(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  statusText_ = text;
}

std::string LinkServer::StatusText() const {
  std::lock_guard<std::mutex> guard(lock_);
  return statusText_;
}

uint64_t LinkServer::QueuedBytes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return queuedBytes_;
}
