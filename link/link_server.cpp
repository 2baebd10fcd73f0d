// The link server's start and stop, accepting phones (a newer one replaces the older) and
// ending a connection.
#include "link/link_server.h"

#include <thread>

#include "base/log.h"
#include "link/host_name.h"
#include "link/packet.h"
#include "link/peer_text.h"

namespace {

constexpr int kListenBacklog = 4;
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);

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
