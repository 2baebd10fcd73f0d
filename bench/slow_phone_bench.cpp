// How far a phone's clock replies and pictures fall behind when the phone reads slower than
// the video comes, against the real LinkServer on loopback. The "phone" is a rate-limited
// reader with a small receive buffer that pings ten times a second; it reports the bytes that
// arrived between each ClockPing and its ClockReply, the round trip, and the age of each
// video frame when it has arrived whole. The stream is made by the real video packetizer
// from access units of a screen-like size (a larger keyframe once a second, or at once
// when a refused frame asks for one).
//
// Reference in the same run: the round trip of a bare loopback echo with the same socket
// settings, so that the keep-up figure reads as a ratio to what loopback itself costs.
//
// A second case streams sound beside the pictures to a phone on a fast link and reports how
// late the sound arrives, against the time one keyframe takes on that link: sound passes
// the pictures that wait, but not the one being sent.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/shared_counters.h"
#include "link/audio_packetizer.h"
#include "link/link_server.h"
#include "link/packet.h"
#include "link/video_packetizer.h"

namespace {

constexpr int kFramesPerSecond = 30;
constexpr size_t kKeyframeBytes = 24 * 1024;
constexpr size_t kInterFrameBytes = 6 * 1024;  // with the keyframe: about 1.6 Mbit/s
constexpr int kPhoneReceiveBuffer = 32 * 1024;
constexpr double kPingInterval = 0.1;
constexpr size_t kReadChunk = 4096;

struct Samples {
  std::vector<double> bytesAhead;
  std::vector<double> roundTripMs;
  std::vector<double> frameAgeMs;
  std::vector<double> soundAgeMs;
  double bytesRead = 0;
  double seconds = 0;
  double keyframes = 0;
  double frames = 0;
  double queuedAtEnd = 0;
};

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
  return values[index];
}

int ConnectWithReceiveBuffer(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Before connect, so that the window the phone offers is the small one from the start.
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kPhoneReceiveBuffer, sizeof kPhoneReceiveBuffer);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    close(fd);
    return -1;
  }
  timeval limit{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// The encoder's stand-in: one access unit per frame interval through the real packetizer.
void ProduceVideo(LinkServer& server, std::atomic<bool>& keyframeRequest, std::atomic<bool>& stop,
                  size_t keyframeBytes = kKeyframeBytes, size_t interFrameBytes = kInterFrameBytes) {
  LinkStats stats;
  VideoPacketizer packetizer(
      server, keyframeRequest,
      [] {
        return CodedSize{1920, 1080};
      },
      stats);
  const std::vector<uint8_t> sps = {0x67, 0x42, 0xc0, 0x28};
  const std::vector<uint8_t> pps = {0x68, 0xce, 0x3c, 0x80};
  std::vector<uint8_t> keyframe(keyframeBytes, 0x5a), inter(interFrameBytes, 0xa5);
  const auto start = std::chrono::steady_clock::now();
  for (int index = 0; !stop.load(); ++index) {
    const bool isKey = keyframeRequest.exchange(false) || index % kFramesPerSecond == 0;
    packetizer.OnEncodedFrame(isKey, MonotonicSeconds(), isKey ? keyframe : inter, sps, pps);
    std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (index + 1) / kFramesPerSecond));
  }
}

// The sound capture's stand-in: a block of 10 ms every 10 ms.
void ProduceSound(LinkServer& server, std::atomic<bool>& stop) {
  constexpr uint32_t kFrames = kAudioSampleRate / 100;
  const std::vector<float> samples(2 * kFrames, 0.25f);
  const auto start = std::chrono::steady_clock::now();
  for (int index = 0; !stop.load(); ++index) {
    server.Enqueue(BuildAudioBlockPacket(MonotonicSeconds(), kFrames, samples.data()), false);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (index + 1)));
  }
}

// Reads at bytesPerSecond (0: as fast as it comes) for seconds, keeping samples after
// warmUp seconds.
Samples RunPhone(LinkServer& server, double bytesPerSecond, double seconds, double warmUp) {
  Samples samples;
  const int fd = ConnectWithReceiveBuffer(server.port);
  if (fd < 0) return samples;
  std::vector<uint8_t> pending;      // bytes of a packet not yet complete
  double streamOffset = 0;           // bytes of whole packets before pending
  std::map<uint64_t, double> pings;  // phoneTime bits -> streamOffset when sent
  const double start = MonotonicSeconds();
  double paceStart = start;
  double nextPing = start;
  double received = 0;
  uint8_t chunk[kReadChunk];
  for (;;) {
    const double now = MonotonicSeconds();
    if (now - start >= seconds) break;
    if (now >= nextPing) {
      std::vector<uint8_t> payload;
      AppendF64BE(payload, now);
      const std::vector<uint8_t> ping = MakePacket(PacketType::ClockPing, payload);
      if (send(fd, ping.data(), ping.size(), MSG_NOSIGNAL) != static_cast<long>(ping.size())) break;
      uint64_t bits;
      std::memcpy(&bits, &now, sizeof bits);
      pings[bits] = streamOffset + static_cast<double>(pending.size());
      nextPing += kPingInterval;
    }
    const long got = recv(fd, chunk, sizeof chunk, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (got < 0) continue;
    received += static_cast<double>(got);
    pending.insert(pending.end(), chunk, chunk + got);
    while (pending.size() >= kPacketHeaderSize) {
      const PacketHeader header = ParsePacketHeader(pending.data());
      const size_t whole = kPacketHeaderSize + header.length;
      if (pending.size() < whole) break;
      const uint8_t* payload = pending.data() + kPacketHeaderSize;
      const double arrived = MonotonicSeconds();
      const bool measuring = arrived - start >= warmUp;
      if (header.type == static_cast<uint8_t>(PacketType::ClockReply) && header.length >= 8) {
        const double phoneTime = ReadF64BE(payload);
        uint64_t bits;
        std::memcpy(&bits, &phoneTime, sizeof bits);
        const auto ping = pings.find(bits);
        if (ping != pings.end()) {
          if (measuring) {
            samples.bytesAhead.push_back(streamOffset - ping->second);
            samples.roundTripMs.push_back((arrived - phoneTime) * 1000);
          }
          pings.erase(ping);
        }
      } else if (header.type == static_cast<uint8_t>(PacketType::VideoFrame) && measuring) {
        samples.frameAgeMs.push_back((arrived - ReadF64BE(payload)) * 1000);
        samples.frames += 1;
        if (header.length > 8 && payload[8] != 0) samples.keyframes += 1;
      } else if (header.type == static_cast<uint8_t>(PacketType::AudioBlock) && measuring) {
        samples.soundAgeMs.push_back((arrived - ReadF64BE(payload)) * 1000);
      }
      streamOffset += static_cast<double>(whole);
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(whole));
    }
    if (bytesPerSecond > 0) {
      // A token bucket of the larger of 16 KiB and 5 ms of the rate: a phone that was idle
      // may take no more than that at once, as a link would.
      const double depth = std::max(16.0 * 1024 / bytesPerSecond, 0.005);
      paceStart = std::max(paceStart, MonotonicSeconds() - depth - received / bytesPerSecond);
      const double due = paceStart + received / bytesPerSecond;
      const double wait = due - MonotonicSeconds();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
  }
  samples.bytesRead = received;
  samples.seconds = MonotonicSeconds() - start;
  samples.queuedAtEnd = static_cast<double>(server.QueuedBytes());
  close(fd);
  return samples;
}

void Report(benchmark::State& state, const Samples& samples) {
  state.counters["ahead_median_KiB"] = Percentile(samples.bytesAhead, 0.5) / 1024;
  state.counters["ahead_p99_KiB"] = Percentile(samples.bytesAhead, 0.99) / 1024;
  state.counters["rtt_median_ms"] = Percentile(samples.roundTripMs, 0.5);
  state.counters["rtt_p99_ms"] = Percentile(samples.roundTripMs, 0.99);
  state.counters["frame_age_median_ms"] = Percentile(samples.frameAgeMs, 0.5);
  state.counters["frame_age_p99_ms"] = Percentile(samples.frameAgeMs, 0.99);
  state.counters["keyframe_share"] = samples.frames > 0 ? samples.keyframes / samples.frames : 0;
  state.counters["queued_KiB_end"] = samples.queuedAtEnd / 1024;
  state.counters["replies"] = static_cast<double>(samples.roundTripMs.size());
  state.counters["read_kbit_s"] = samples.seconds > 0 ? samples.bytesRead * 8 / 1000 / samples.seconds : 0;
}

// Arguments: the phone's read rate in kbit/s (0: keeps up), seconds, warm-up seconds.
void BM_PhoneBehindStream(benchmark::State& state) {
  const double bytesPerSecond = static_cast<double>(state.range(0)) * 1000 / 8;
  const double seconds = static_cast<double>(state.range(1));
  const double warmUp = static_cast<double>(state.range(2));
  for (auto _ : state) {
    LinkServer server;
    std::atomic<bool> keyframeRequest{false}, stop{false};
    server.keyframeCallback = [&keyframeRequest] { keyframeRequest.exchange(true); };
    if (!server.Start(0, true, false)) {
      state.SkipWithError("the server did not start");
      return;
    }
    std::thread producer([&] { ProduceVideo(server, keyframeRequest, stop); });
    const Samples samples = RunPhone(server, bytesPerSecond, seconds, warmUp);
    stop.exchange(true);
    producer.join();
    server.Stop();
    server.WaitForThreads(std::chrono::milliseconds(3000));
    Report(state, samples);
  }
}
BENCHMARK(BM_PhoneBehindStream)
    ->ArgNames({"read_kbit_s", "seconds", "warmup"})
    ->Args({800, 45, 25})
    ->Args({800, 90, 60})
    ->Args({0, 10, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Arguments: the phone's read rate in kbit/s, the keyframe's size in KiB. Pictures of
// 40 KiB at 30 frames/s (about 10 Mbit/s) with a keyframe once a second, and sound.
// keyframe_ms is the time the keyframe takes at the read rate: the most that sound can wait
// behind it, as packets go whole. At 20 Mbit/s a keyframe of 512 KiB holds the link for
// 0.2 s, which must cost no frame after it; at 6 Mbit/s the link carries less than the
// stream.
void BM_SoundBesideKeyframes(benchmark::State& state) {
  const double bytesPerSecond = static_cast<double>(state.range(0)) * 1000 / 8;
  const size_t keyframeBytes = static_cast<size_t>(state.range(1)) * 1024;
  for (auto _ : state) {
    LinkServer server;
    std::atomic<bool> keyframeRequest{false}, stop{false};
    if (!server.Start(0, true, false)) {
      state.SkipWithError("the server did not start");
      return;
    }
    std::thread video([&] { ProduceVideo(server, keyframeRequest, stop, keyframeBytes, 40 * 1024); });
    std::thread sound([&] { ProduceSound(server, stop); });
    const Samples samples = RunPhone(server, bytesPerSecond, 8, 2);
    stop.exchange(true);
    video.join();
    sound.join();
    server.Stop();
    server.WaitForThreads(std::chrono::milliseconds(3000));
    state.counters["sound_age_median_ms"] = Percentile(samples.soundAgeMs, 0.5);
    state.counters["sound_age_p95_ms"] = Percentile(samples.soundAgeMs, 0.95);
    state.counters["sound_age_max_ms"] = Percentile(samples.soundAgeMs, 1.0);
    state.counters["keyframe_ms"] = static_cast<double>(keyframeBytes) / bytesPerSecond * 1000;
    state.counters["frame_age_median_ms"] = Percentile(samples.frameAgeMs, 0.5);
    state.counters["frame_age_p95_ms"] = Percentile(samples.frameAgeMs, 0.95);
    state.counters["frames_s"] = samples.frames / (samples.seconds - 2);
  }
}
BENCHMARK(BM_SoundBesideKeyframes)
    ->ArgNames({"read_kbit_s", "keyframe_KiB"})
    ->Args({40000, 64})
    ->Args({40000, 128})
    ->Args({40000, 256})
    ->Args({40000, 512})
    ->Args({20000, 512})
    ->Args({6000, 128})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The reference: a ClockPing-sized message echoed by a bare loopback socket.
void BM_LoopbackEcho(benchmark::State& state) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where);
  socklen_t length = sizeof where;
  getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);
  listen(listener, 1);
  std::thread echo([listener] {
    const int fd = accept(listener, nullptr, nullptr);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8_t message[13];
    while (recv(fd, message, sizeof message, MSG_WAITALL) == sizeof message) {
      send(fd, message, sizeof message, MSG_NOSIGNAL);
    }
    close(fd);
  });
  const int fd = ConnectWithReceiveBuffer(ntohs(where.sin_port));
  std::vector<double> roundTripMs;
  uint8_t message[13] = {2, 0, 0, 0, 8};
  for (auto _ : state) {
    const double sent = MonotonicSeconds();
    send(fd, message, sizeof message, MSG_NOSIGNAL);
    recv(fd, message, sizeof message, MSG_WAITALL);
    roundTripMs.push_back((MonotonicSeconds() - sent) * 1000);
  }
  close(fd);
  echo.join();
  close(listener);
  state.counters["rtt_median_ms"] = Percentile(roundTripMs, 0.5);
  state.counters["rtt_p99_ms"] = Percentile(roundTripMs, 0.99);
}
BENCHMARK(BM_LoopbackEcho)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
