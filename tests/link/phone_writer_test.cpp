// The writer: a clock reply goes out next however much video is queued or waits unsent in
// the system's buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "link/packet.h"
#include "link/socket.h"

#include "tests/link/link_server_fixture.h"
#include "tests/link/loopback_client.h"

namespace link_test {
namespace {

TEST_F(LinkServerTest, ClockReplyJumpsQueuedVideoAndEchoesThePingBitForBit) {
  StartLoopback();
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  constexpr int kFrames = 16;
  StallBehindKeyframes(kFrames);

  // A 7-byte ping is too short to answer; a 12-byte one is answered from its first 8 bytes,
  // here a signalling NaN that must not come back quieted.
  const double t0 = MonotonicSeconds();
  ASSERT_TRUE(phone.Send(PacketType::ClockPing, {1, 2, 3, 4, 5, 6, 7}));
  const std::vector<uint8_t> nanPing{0x7F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0xAB, 0xCD, 9, 9, 9, 9};
  ASSERT_TRUE(phone.Send(PacketType::ClockPing, nanPing));
  ASSERT_TRUE(WaitUntil([&] { return server.clockReplies.load() == 1; }));

  uint8_t type = 0;
  std::vector<uint8_t> payload;
  int framesBeforeReply = -1;
  int frames = 0;
  int replies = 0;
  ASSERT_TRUE(phone.Read(type, payload));
  EXPECT_EQ(type, 1);
  while (frames < kFrames && phone.Read(type, payload)) {
    if (type == 5) {
      EXPECT_EQ(ReadF64BE(payload.data()), frames);
      ++frames;
    } else if (type == 3) {
      ++replies;
      framesBeforeReply = frames;
      ASSERT_EQ(payload.size(), 16u);
      EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + 8),
                std::vector<uint8_t>(nanPing.begin(), nanPing.begin() + 8));
      const double pcTime = ReadF64BE(payload.data() + 8);
      EXPECT_GE(pcTime, t0);
      EXPECT_LE(pcTime, MonotonicSeconds());
    }
  }
  EXPECT_EQ(frames, kFrames);
  EXPECT_EQ(replies, 1);
  EXPECT_GE(framesBeforeReply, 0);
  EXPECT_LT(framesBeforeReply, kFrames - 1);  // ahead of frames that were already queued
}

#ifndef _WIN32
// The queue's front is only the front of what the phone gets next if the system holds back
// little unsent data of its own. With the whole send buffer in front (about 1 MiB on Linux),
// a phone that reads slowly got every clock reply behind a megabyte of video. (Windows keeps
// its backlog near the ideal send backlog that it reports; Wine reports none, so there the
// send buffer stays whole and this bound does not hold.)
TEST_F(LinkServerTest, ClockReplyToAPhoneThatStoppedReadingWaitsBehindLittleOfTheSystemsBuffer) {
  StartLoopback();
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  constexpr size_t kFrameBytes = 16 * 1024;
  constexpr int kFrames = 256;  // 4 MiB: more than the system's buffers on both ends
  for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(server.Enqueue(BigKeyframe(i, kFrameBytes), false));
  WaitForStalledWriter();
  const std::vector<uint8_t> stamp{1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(phone.Send(PacketType::ClockPing, stamp));
  ASSERT_TRUE(WaitUntil([&] { return server.clockReplies.load() == 1; }));

  uint8_t type = 0;
  std::vector<uint8_t> payload;
  size_t bytesAhead = 0;
  bool replied = false;
  ASSERT_TRUE(phone.Read(type, payload));  // Info
  while (!replied && phone.Read(type, payload)) {
    if (type == 3) {
      replied = std::vector<uint8_t>(payload.begin(), payload.begin() + 8) == stamp;
    } else {
      bytesAhead += kPacketHeaderSize + payload.size();
    }
  }
  ASSERT_TRUE(replied);
  // What the phone's own receive buffer held, the few unsent bytes the system keeps, and the
  // rest of the frame the writer was in: far below the send buffer's size.
  EXPECT_LT(bytesAhead, 512u * 1024) << bytesAhead;
}
#endif

// A phone that reads at a set pace, as through a slow link, with the queue kept full: the
// writer's figure is the rate the phone actually took over the last stretch.
TEST_F(LinkServerTest, WriterMeasuresTheRateAPhoneTakesWhilePacketsWait) {
  StartLoopback();
  LoopbackClient phone(server.port);
  ASSERT_TRUE(events.WaitForStates(1));
  constexpr double kBytesPerSecond = 4e6;  // 32 Mbit/s
  std::atomic<bool> reading{true};
  std::mutex lock;
  std::vector<std::pair<double, double>> progress;  // (time, bytes read so far)
  std::thread reader([&] {
    std::vector<uint8_t> buffer(16 * 1024);
    const double start = MonotonicSeconds();
    double read = 0;
    while (reading) {
      const double now = MonotonicSeconds();
      const double allowed = (now - start) * kBytesPerSecond - read;
      if (allowed < 1) {
        std::this_thread::sleep_for(milliseconds(2));
        continue;
      }
      const long got =
          ReceiveSome(phone.socket(), buffer.data(), std::min(buffer.size(), static_cast<size_t>(allowed)));
      if (got <= 0) break;
      read += static_cast<double>(got);
      std::lock_guard<std::mutex> guard(lock);
      progress.emplace_back(MonotonicSeconds(), read);
    }
  });
  const auto until = std::chrono::steady_clock::now() + milliseconds(1000);
  while (std::chrono::steady_clock::now() < until) {
    if (server.QueuedBytes() < kMegabyte) server.Enqueue(BigKeyframe(MonotonicSeconds(), 64 * 1024), false);
    std::this_thread::sleep_for(milliseconds(2));
  }
  const LinkLoad load = server.Load();
  reading = false;
  reader.join();

  // What the phone read over the last half second.
  ASSERT_GE(progress.size(), 2u);
  const std::pair<double, double> last = progress.back();
  std::pair<double, double> first = progress.front();
  for (const auto& p : progress) {
    if (p.first >= last.first - 0.5) {
      first = p;
      break;
    }
  }
  ASSERT_GT(last.first, first.first);
  const double taken = 8 * (last.second - first.second) / (last.first - first.first);
  EXPECT_TRUE(load.rateKnown);
  EXPECT_GT(load.acceptedBitsPerSecond, 0.7 * taken) << "phone took " << taken;
  EXPECT_LT(load.acceptedBitsPerSecond, 1.4 * taken) << "phone took " << taken;
  EXPECT_GT(load.queueAge, 0.0);
}

// Phones that read at full rate and then close, are replaced or reset, while large frames
// are queued as fast as they go out: the phone after each must get its Info within a
// second. A writer held in a send on a phone that has gone would leave every later phone
// without a byte, and would let its queue grow until that phone is blamed for the stall.
TEST_F(LinkServerTest, EachFreshPhoneGetsInfoWithinASecondWhilePhonesComeAndGoAtFullRate) {
  StartLoopback();
  std::atomic<bool> producing{true};
  std::thread producer([&] {
    const std::vector<uint8_t> frame = BigKeyframe(1.0, 3 * kMegabyte);
    while (producing) {
      if (!server.IsPhoneConnected() || server.QueuedBytes() > 8 * kMegabyte) {
        std::this_thread::sleep_for(milliseconds(1));
        continue;
      }
      server.Enqueue(frame, false);
    }
  });
  // Connects and reads the Info; false when it did not come within the second.
  auto connectFresh = [&](int n) {
    auto phone = std::make_unique<LoopbackClient>(server.port, "127.0.0.1", 3000);
    const auto start = std::chrono::steady_clock::now();
    uint8_t type = 0;
    std::vector<uint8_t> payload;
    const bool read = phone->connected() && phone->Read(type, payload);
    const auto waited = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(read && type == 1) << "phone " << n;
    EXPECT_LT(waited.count(), 1000) << "phone " << n;
    return phone;
  };
  // Reads whole packets as fast as they come for a while.
  auto readFor = [](LoopbackClient& phone, milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    uint8_t type = 0;
    std::vector<uint8_t> payload;
    while (std::chrono::steady_clock::now() < until && phone.Read(type, payload)) {
    }
  };

  // The writer stuck in a send showed under Wine, after 3 to 63 phones (about one close in
  // twenty); elsewhere a few rounds of each ending check the same rules in less time.
#ifdef _WIN32
  constexpr int kPhones = 120;
#else
  constexpr int kPhones = 24;
#endif
  std::unique_ptr<LoopbackClient> phone = connectFresh(0);
  for (int n = 1; n < kPhones && !HasFailure(); ++n) {
    readFor(*phone, milliseconds(5));
    switch (n % 4) {
      case 0:
      case 2:
        phone->Close();
        phone = connectFresh(n);
        break;
      case 1: {
        // Replaced while it still reads.
        std::atomic<bool> reading{true};
        std::thread old([&, previous = std::move(phone)] {
          uint8_t type = 0;
          std::vector<uint8_t> payload;
          while (reading && previous->Read(type, payload)) {
          }
        });
        phone = connectFresh(n);
        reading = false;
        old.join();
        break;
      }
      default:
        phone->Reset();
        phone = connectFresh(n);
        break;
    }
  }
  producing = false;
  producer.join();
  EXPECT_EQ(LogText().find("phone stopped reading"), std::string::npos);
}

}  // namespace
}  // namespace link_test
