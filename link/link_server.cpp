// The link server's start and stop, accepting phones (a newer one replaces the older) and
// ending a connection.
#include "link/link_server.h"

#include <algorithm>
#include <thread>

#include "base/log.h"
#include "link/host_name.h"
#include "link/listen_socket.h"
#include "link/packet.h"
#include "link/peer_text.h"

namespace {

constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);

std::vector<uint8_t> MakeInfoPacket(const std::string& info) {
  return MakePacket(PacketType::Info, reinterpret_cast<const uint8_t*>(info.data()), info.size());
}

}  // namespace

LinkServer::~LinkServer() {
  Stop();
  WaitForThreads(std::chrono::milliseconds(3000));
}

bool LinkServer::Start(uint16_t requestedPort, bool loopbackOnly, bool advertise) {
  SocketSystemStart();
  if (announcedName.empty()) announcedName = DefaultComputerName();

  const ListenSocket listening = OpenListenSocket(requestedPort, loopbackOnly, busyPortRetry);
  listenSocket_ = listening.socket;
  port = listening.port;
  askedPort = requestedPort;
  onLoopbackOnly = loopbackOnly;
  portRefusal = listening.refusal;
  if (listenSocket_ == kInvalidSocket) {
    Notice("listen failed: %d", listening.listenError);
    SetStatusText("Could not open the network link");
    return false;
  }
  if (listening.refusalCode != 0) {
    Notice("port %u could not be had: %s (error %d); listening on port %u instead",
           static_cast<unsigned>(requestedPort), listening.refusal.c_str(), listening.refusalCode,
           static_cast<unsigned>(port));
  }
  Log("listening on %s port %u", loopbackOnly ? "127.0.0.1" : "all interfaces", static_cast<unsigned>(port));
  running_.exchange(true);
  ready.exchange(true);
  SetStatusText("Ready");

  writerThread_.Start([this] { WriterMain(); });
  const SocketHandle listener = listenSocket_;
  acceptThread_.Start([this, listener] { AcceptMain(listener); });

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
      client_->SayGoodbye();
      closing_ = std::move(client_);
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
  std::shared_ptr<Connection> closing;
  {
    std::lock_guard<std::mutex> guard(lock_);
    closing = std::move(closing_);
  }
  if (closing) {
    const auto goodbyeEnd = std::min(deadline, std::chrono::steady_clock::now() + kGoodbyeLimit);
    while (!closing->closedByPhone.load() && std::chrono::steady_clock::now() < goodbyeEnd) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!closing->closedByPhone.load()) closing->Abort();
  }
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
    // A send that waits for a peer that has gone may never return on some systems (Wine
    // showed it after an abort), which would hold the one writer for good. The writer and
    // the reader wait for the socket themselves, each for a bounded time.
    if (!SetNonBlocking(accepted))
      Log("the phone's connection could not be made non-blocking: %d", LastSocketError());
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
      queue_.Clear();
      sendRate_ = SendRateMeter();
      soundBitsPerSecond_ = 0.0;
      if (infoProvider) queue_.PushControl(MakeInfoPacket(info), false);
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
    queue_.Clear();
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
