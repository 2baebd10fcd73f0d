// The TCP server the phone app connects to: one phone at a time (a newer connection
// replaces an older one), a send queue drained by a writer thread, a reader thread per
// connection that hands the phone's packets to HandlePacket. The program keeps one in
// static storage; tests may make their own and end them with Stop and WaitForThreads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/link_load.h"
#include "base/text.h"
#include "base/worker_thread.h"
#include "link/announcer.h"
#include "link/listen_socket.h"
#include "link/packet_queue.h"
#include "link/send_queue.h"
#include "link/send_rate_meter.h"
#include "link/socket.h"

class LinkServer : public PacketQueue {
 public:
  // A received packet announcing this many payload bytes or more ends the connection.
  static constexpr uint32_t kIncomingPayloadLimit = 1000000;
  // Above this many queued bytes droppable packets (inter frames) are refused.
  static constexpr uint64_t kDroppableLimit = 1500000;
  // And while the picture or sound that has waited longest for the phone was queued longer
  // ago than this (the bytes alone are no bound in time: 1.5 MB take 0.3 s at 40 Mbit/s but
  // 3 s at 4). The wait is counted from the queueing, not from the capture: a PC slow to make
  // its pictures has not made the link slow. A refusal costs the picture until the next
  // keyframe, up to a second, so the limit stays above what one keyframe holds the queue on a
  // link that carries the stream: about a quarter of a second of link time with the encoder's
  // buffer below its ceiling (a 600 kB keyframe of a page of text at the ceiling takes 0.3 s
  // at 16 Mbit/s). Below it the encoder's rate, lowered from 0.15 s of waiting on, keeps
  // pictures within 300 ms; the limit bounds what a fall of the link leaves behind, as the
  // inter frames that wait go with the refusal. Sound passes pictures and is never refused.
  static constexpr double kDroppableAge = 0.4;
  // A phone that stays connected but stops reading would let the packets that are never
  // dropped pile up without end; past this many queued bytes the link is closed instead.
  static constexpr uint64_t kStalledPhoneLimit = 64ull * 1024 * 1024;

  LinkServer() = default;
  // Stops the server and waits (bounded) for its threads.
  ~LinkServer() override;
  LinkServer(const LinkServer&) = delete;
  LinkServer& operator=(const LinkServer&) = delete;

  // Set before Start. The callbacks run on the server's threads.
  std::function<std::string()> infoProvider;                     // the Info JSON, for every new connection
  std::function<void()> keyframeCallback;                        // every new connection and the "keyframe" command
  std::function<void(const std::string& json)> commandCallback;  // other phone commands
  // (true, peer text) when a connection is registered, (false, "") when the current one
  // ends. Called with the server's lock held so that notifications keep the order of the
  // changes: it must only copy and post, never call back into the server.
  std::function<void(bool connected, const std::string& peer)> stateCallback;
  WideString announcedName;  // from "--name"; Start fills it when empty
  // The system's DNS-SD service; none: nothing is announced and announceStatus stays -1.
  std::unique_ptr<Announcer> announcer;

  uint16_t port = 0;            // the port actually bound
  uint16_t askedPort = 0;       // the port Start was asked for
  bool onLoopbackOnly = false;  // Start listened on the loopback address only
  std::string portRefusal;      // why the asked-for port could not be had; empty when it was
  // How long a port in use is tried again before the system chooses one (tests shorten it).
  std::chrono::milliseconds busyPortRetry = kBusyPortRetry;
  std::atomic<int32_t> announceStatus{-1};
  std::atomic<bool> phoneConnected{false};
  std::atomic<bool> ready{false};  // Start succeeded; never cleared

  // Listens on port (every interface, or ::ffff:127.0.0.1 when loopbackOnly), falling back
  // to a port the system chooses when it is taken; starts the writer and accept threads.
  bool Start(uint16_t requestedPort, bool loopbackOnly, bool advertise);
  // Closes the listening socket and ends the phone's connection, without a disconnect
  // notification: the phone is sent the end of the stream, so that it can close its end in
  // turn (a connection closed that way does not keep the port from a quick restart). Does not
  // wait: the threads end on their own soon after.
  void Stop();
  // After Stop, waits at most limit for every thread of the server; true when all have
  // ended. A phone that has not closed its end within kGoodbyeLimit is cut off (reset).
  bool WaitForThreads(std::chrono::milliseconds limit);
  static constexpr std::chrono::milliseconds kGoodbyeLimit{500};

  // Queues a copy; refused without a phone, and when droppable while more than
  // kDroppableLimit bytes are queued or what waits has waited longer than kDroppableAge. A refusal
  // for the age also drops the inter frames that wait, and the phone's next picture must
  // then be a keyframe.
  bool Enqueue(const std::vector<uint8_t>& packet, bool droppable) override;
  // Inter frames are droppable, and refused until the connection's first keyframe is queued.
  bool EnqueueVideoFrame(const std::vector<uint8_t>& config, const std::vector<uint8_t>& frame,
                         bool keyframe) override;
  bool IsPhoneConnected() const override { return phoneConnected.load(); }
  bool HasRoomForDroppable() const override;
  // Info and clock replies: no drop limit; discarded without a phone. Virtual so that the
  // dispatcher's answers can be watched without a connection (tests, fuzzing).
  virtual void EnqueueControl(std::vector<uint8_t> packet, bool atFront);
  // Ends connection generation if it is still the current one.
  void Disconnect(uint64_t generation);

  void SetStatusText(const std::string& text);
  std::string StatusText() const;
  // Why the announcement failed (UTF-8, the announcer's words); empty while announceStatus
  // shows no failure.
  std::string AnnounceReason() const;
  // The name the network knows this PC by, for Info and the window: announcedName cut to one
  // DNS label, then whatever the DNS-SD service renamed it to after a conflict ("Studio PC
  // #2"); announcedName itself while nothing is announced. Any thread.
  WideString NetworkName() const;
  // Bytes of the queued packets plus the one being sent.
  uint64_t QueuedBytes() const;
  // How hard the link is pressed, now (any thread).
  LinkLoad Load() const;

 private:
  // One accepted connection, shared by the server, its reader and the writer. Whoever ends
  // the connection aborts it (under lock_), which wakes the threads blocked on it; what the
  // socket layer leaves is released when the last of them lets go.
  struct Connection {
    explicit Connection(SocketHandle s) : socket(s) {}
    ~Connection() {
      // A connection both ends have closed in turn has nothing left to reset.
      if (!aborted && !closedByPhone.load()) AbortConnection(socket);
      ReleaseConnection(socket);
    }
    void Abort() {
      if (!aborted) AbortConnection(socket);
      aborted = true;
    }
    // Stop's goodbye: the phone reads what was sent, then the end of the stream, and closes
    // its own end; the reader meanwhile only drains what the phone still sends.
    void SayGoodbye() {
      draining.store(true);
      ShutdownSending(socket);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    const SocketHandle socket;
    // Set under lock_; read without it by the reader, between its waits.
    std::atomic<bool> aborted{false};
    std::atomic<bool> draining{false};
    std::atomic<bool> closedByPhone{false};  // the reader saw the phone's end after the goodbye
    // A keyframe has been queued for this phone, and no inter frame dropped from the queue
    // since, so its inter frames may follow. Kept here so that a phone replacing another
    // starts over.
    bool keyframeQueued = false;  // guarded by lock_
  };

  enum class VideoFrameKind { kNone, kKeyframe, kInterFrame };

  void AcceptMain(SocketHandle listenSocket);
  // The writer (link/phone_writer.cpp).
  void WriterMain();
  // Each phone's reader (link/phone_reader.cpp).
  void StartReader(std::shared_ptr<Connection> connection, uint64_t generation);
  void ReaderMain(std::shared_ptr<Connection> connection, uint64_t generation);
  // The send queue's policy (link/enqueue_policy.cpp).
  void CloseStalledPhone(uint64_t generation);
  // packet, behind config when that is set; both are queued or neither.
  bool EnqueueCopies(const std::vector<uint8_t>* config, const std::vector<uint8_t>& packet, bool droppable,
                     VideoFrameKind frame);
  // A droppable packet would be taken: the queue is within kDroppableLimit, and what waits
  // has waited no longer than kDroppableAge.
  bool HasRoomLocked(double now) const;
  // The DNS-SD announcement and its withdrawal (link/announcement.cpp).
  void Announce(bool loopbackOnly);
  void WithdrawAnnouncement();
  void SetAnnounceReason(const std::string& reason);
  // A name reported by the DNS-SD service; Info goes to the phone again when it changed.
  void TakeNetworkName(const WideString& name);

  SocketHandle listenSocket_ = kInvalidSocket;
  std::atomic<bool> running_{false};

  mutable std::mutex lock_;
  std::shared_ptr<Connection> client_;   // null: no phone
  std::shared_ptr<Connection> closing_;  // the phone Stop said goodbye to, until WaitForThreads
  uint64_t generation_ = 0;
  std::string statusText_ = "Starting...";
  std::string announceReason_;
  WideString networkName_;  // empty until the announcement is made
  SendQueue queue_;         // the current phone's
  SendRateMeter sendRate_;  // the current phone's, fed by the writer
  double soundBitsPerSecond_ = 0.0;
  double soundQueuedAt_ = 0.0;  // when the last AudioBlock was queued

  AutoResetEvent wakeEvent_;
  WorkerThread acceptThread_;
  WorkerThread writerThread_;

  // One reader per accepted connection, joined and never detached: the Windows build's
  // thread library recycles a detached thread's record while that thread is still on its
  // way out, and a thread started in that moment can end without running its body, which
  // would leave a phone that nobody reads and a stop that never completes. Readers that
  // have ended are joined when the next phone connects, the rest by WaitForThreads.
  std::mutex readersLock_;
  std::vector<std::unique_ptr<WorkerThread>> readers_;
};
