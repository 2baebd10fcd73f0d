#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "window/command_fields.h"
#include "window/display_labels.h"
#include "window/meters.h"
#include "window/posted_text.h"
#include "window/stats_line.h"

namespace {

TEST(DisplayLabel, NameAndSize) {
  DisplayInfo main;
  main.id = 1;
  main.name = "Main display";
  main.width = 1920;
  main.height = 1080;
  EXPECT_EQ(DisplayLabel(main), u"Main display (1920x1080)");
  DisplayInfo rotated;
  rotated.name = "Display 3";
  rotated.width = 1080;
  rotated.height = 1920;
  EXPECT_EQ(DisplayLabel(rotated), u"Display 3 (1080x1920)");
}

TEST(MeterDecay, FallsByAFifthUnlessANewPeakIsHigher) {
  LevelMeters m;
  m.shownLeft = 1.0f;
  m.shownRight = 0.1f;
  m.peakLeft = 0.5f;   // below 0.8: the decayed value wins
  m.peakRight = 0.3f;  // above 0.08: the peak wins
  DecayMeters(m);
  EXPECT_EQ(m.shownLeft, 1.0f * 0.8f);
  EXPECT_EQ(m.shownRight, 0.3f);
  EXPECT_EQ(m.peakLeft, 0.0f);
  EXPECT_EQ(m.peakRight, 0.0f);
  // Single precision throughout: ten ticks give 0.8f multiplied ten times as floats.
  float expected = 0.8f;
  for (int i = 0; i < 10; ++i) {
    DecayMeters(m);
    expected *= 0.8f;
  }
  EXPECT_EQ(m.shownLeft, expected);
}

TEST(StatsLine, SoundLevelsAndStatus) {
  EXPECT_EQ(FormatSoundStatsLine(0.5f, 0.0625f, ""), "stats: sound left=0.50 right=0.06");
  EXPECT_EQ(FormatSoundStatsLine(1.0f, 1.0f, "No sound output device found on this PC"),
            "stats: sound left=1.00 right=1.00 (No sound output device found on this PC)");
}

TEST(StatsLine, Text) {
  StatsSnapshot s;
  s.phoneConnected = false;
  s.videoOut = 7;
  s.sent = 5;
  s.skipped = 0;
  s.audioPackets = 9000000000LL;
  s.targetBitRate = 10000000;
  s.encoder = "starting";
  s.source = "-";
  EXPECT_EQ(FormatStatsLine(s),
            "stats: phone=0 videoOut=7 sent=5 skipped=0 audioPackets=9000000000 target=10.0Mbit/s queueAge=0.000 "
            "encoder=starting source=-");
  s.encoder = "100%d %s";  // outside text is never a format
  EXPECT_NE(FormatStatsLine(s).find("encoder=100%d %s source=-"), std::string::npos);
}

TEST(DisplayIdFromCommand, TruncatesTowardZeroAndRefusesWhatNoIdCanBe) {
  EXPECT_EQ(TruncateDisplayId(2.9), 2);
  EXPECT_EQ(TruncateDisplayId(-1.7), -1);
  EXPECT_EQ(TruncateDisplayId(std::nan("")), 0);
  EXPECT_EQ(TruncateDisplayId(1e20), 0);
  EXPECT_EQ(TruncateDisplayId(-std::numeric_limits<double>::infinity()), 0);
}

TEST(PostedText, FailedPostFreesTheCopyAtOnce) {
  const int64_t before = LivePostedTexts();
  std::string* seen = nullptr;
  EXPECT_FALSE(PostTextCopy("192.168.1.23", [&](std::string* copy) {
    seen = copy;
    return false;  // the window is gone
  }));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(LivePostedTexts(), before);

  std::string* kept = nullptr;
  const std::string withNul("{\"cmd\":\"x\"}\0tail", 16);
  EXPECT_TRUE(PostTextCopy(withNul, [&](std::string* copy) {
    kept = copy;
    return true;
  }));
  EXPECT_EQ(LivePostedTexts(), before + 1);  // the receiver owns it now
  EXPECT_EQ(PostedTextOrEmpty(kept), withNul);
  FreePostedText(kept);
  EXPECT_EQ(LivePostedTexts(), before);
  EXPECT_EQ(PostedTextOrEmpty(nullptr), "");
}

}  // namespace
