// The send queue alone: the order the writer takes packets in, and the bytes and the age of
// what waits.
#include "link/send_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Plays a script of words: "s1" queues sound, "v1" an inter frame, "k1" a keyframe behind
// its VideoConfig ("k1cfg"), "c1" a control packet at the back, "r1" a clock reply at the
// front, "." takes one packet, "x" drops the waiting inter frames. Returns every packet
// taken, the rest at the end, in order.
std::string Play(const std::string& script) {
  SendQueue queue;
  std::vector<uint8_t> packet;
  std::string taken;
  auto take = [&] {
    if (!queue.Pop(packet)) return false;
    queue.Sent();
    taken += (taken.empty() ? "" : " ") + std::string(packet.begin(), packet.end());
    return true;
  };
  std::istringstream words(script);
  std::string word;
  while (words >> word) {
    const std::vector<uint8_t> config = Bytes(word + "cfg");
    switch (word[0]) {
      case 's':
        queue.PushSound(Bytes(word), 0.0, 0.0);
        break;
      case 'v':
        queue.PushVideo(nullptr, Bytes(word), 0.0, true, 0.0);
        break;
      case 'k':
        queue.PushVideo(&config, Bytes(word), 0.0, false, 0.0);
        break;
      case 'c':
        queue.PushControl(Bytes(word), false);
        break;
      case 'r':
        queue.PushControl(Bytes(word), true);
        break;
      case 'x':
        queue.DropWaitingInterFrames();
        break;
      default:
        take();
        break;
    }
  }
  while (take()) {
  }
  return taken;
}

TEST(SendQueueTest, SoundGoesAheadOfWaitingPicturesAndEverythingElseKeepsItsPlace) {
  const struct {
    const char* script;
    const char* sent;
  } cases[] = {
      // Each stream keeps its own order; sound passes the pictures that wait.
      {"v1 v2 s1 s2", "s1 s2 v1 v2"},
      // Control packets keep their place: sound passes only pictures, and a command queued
      // behind a picture stays behind it.
      {"c1 v1 c2 v2 s1", "c1 s1 v1 c2 v2"},
      {"v1 c1 s1 . . c2 s2", "s1 v1 c1 c2 s2"},
      {"v1 . s1 c1 v2", "v1 s1 c1 v2"},
      // A clock reply goes to the very front.
      {"s1 v1 c1 r1", "r1 s1 v1 c1"},
      // Nothing comes between a VideoConfig and its keyframe, not even a clock reply or
      // sound; they go right after the keyframe.
      {"k1 . s1 r1 v2", "k1cfg k1 r1 s1 v2"},
      {"v1 k2 s1 . . s2", "s1 v1 s2 k2cfg k2"},
      // Dropping the inter frames that wait keeps everything else in its order.
      {"v1 . k2 v3 c1 v4 s1 x", "v1 s1 k2cfg k2 c1"},
      {"v1 c1 v2 s1 x s2", "s1 c1 s2"},
      {"k1 . v2 x s1", "k1cfg k1 s1"},
      {"k1 . x s1", "k1cfg k1 s1"},
      {"v1 . k2 x", "v1 k2cfg k2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Play(c.script), c.sent) << c.script;
}

TEST(SendQueueTest, AgeAndBytesAreThoseOfWhatWaitsOrIsBeingSent) {
  SendQueue queue;
  EXPECT_EQ(queue.Age(100.0), 0.0);
  queue.PushControl(Bytes("info"), false);
  EXPECT_EQ(queue.Age(100.0), 0.0);  // control packets carry no time

  const std::vector<uint8_t> config = Bytes("cfg");
  queue.PushVideo(&config, Bytes("key"), 99.5, false, 99.5);
  queue.PushSound(Bytes("sound"), 99.8, 99.8);
  EXPECT_DOUBLE_EQ(queue.Age(100.0), 0.5);  // the keyframe, though the sound goes first
  EXPECT_EQ(queue.Bytes(), 4u + 3u + 3u + 5u);

  std::vector<uint8_t> packet;
  for (const char* expected : {"info", "sound", "cfg"}) {
    ASSERT_TRUE(queue.Pop(packet));
    EXPECT_EQ(packet, Bytes(expected));
    queue.Sent();
  }
  EXPECT_DOUBLE_EQ(queue.Age(100.0), 0.5);
  ASSERT_TRUE(queue.Pop(packet));
  // Being sent, the keyframe still counts, in age and in bytes.
  EXPECT_TRUE(queue.Empty());
  EXPECT_DOUBLE_EQ(queue.Age(100.0), 0.5);
  EXPECT_EQ(queue.Bytes(), 3u);
  queue.Sent();
  EXPECT_EQ(queue.Age(100.0), 0.0);
  EXPECT_EQ(queue.Bytes(), 0u);

  // A stamp ahead of the clock is no age, and one that is no number is passed over.
  queue.PushSound(Bytes("later"), 101.0, 101.0);
  queue.PushVideo(nullptr, Bytes("odd"), NAN, true, NAN);
  EXPECT_EQ(queue.Age(100.0), 0.0);
  EXPECT_DOUBLE_EQ(queue.Age(101.25), 0.25);

  // Dropped inter frames leave with their bytes and their age; keyframes stay.
  queue.Clear();
  queue.PushVideo(nullptr, Bytes("inter"), 99.0, true, 99.0);
  queue.PushVideo(&config, Bytes("key"), 99.5, false, 99.5);
  queue.PushVideo(nullptr, Bytes("next"), 99.6, true, 99.6);
  EXPECT_EQ(queue.DropWaitingInterFrames(), 2u);
  EXPECT_EQ(queue.Bytes(), 3u + 3u);
  EXPECT_DOUBLE_EQ(queue.Age(100.0), 0.5);

  queue.Clear();
  EXPECT_EQ(queue.Bytes(), 0u);
  EXPECT_EQ(queue.Age(200.0), 0.0);
  EXPECT_FALSE(queue.Pop(packet));
}

// The wait is counted from the queueing, not from the capture: a picture that took the PC
// long to make has not waited for the link for that time.
TEST(SendQueueTest, WaitAgeCountsFromTheQueueingNotFromTheCapture) {
  SendQueue queue;
  EXPECT_EQ(queue.WaitAge(100.0), 0.0);
  queue.PushVideo(nullptr, Bytes("slow"), 99.0, false, 99.9);  // made a second ago, queued now
  queue.PushSound(Bytes("sound"), 99.85, 99.95);
  EXPECT_DOUBLE_EQ(queue.Age(100.0), 1.0);
  EXPECT_NEAR(queue.WaitAge(100.0), 0.1, 1e-9);
  std::vector<uint8_t> packet;
  ASSERT_TRUE(queue.Pop(packet));  // the sound goes first
  queue.Sent();
  ASSERT_TRUE(queue.Pop(packet));
  EXPECT_NEAR(queue.WaitAge(100.5), 0.6, 1e-9) << "being sent, it still waits for the link";
  queue.Sent();
  EXPECT_EQ(queue.WaitAge(100.5), 0.0);
}

}  // namespace
