#include "base/repeat_log.h"

#include <gtest/gtest.h>

#include "tests/log_capture.h"

namespace {

TEST(RepeatLog, WritesAFailureOnceThenItsCountNowAndThenAndAtItsEnd) {
  LogCapture log("RepeatLog");
  const std::string denied = "screen: DuplicateOutput1 0x80070005";
  {
    RepeatLog repeats(300.0);
    // Four a second: the first is written, the rest are counted.
    for (int i = 0; i < 1200; ++i) repeats.Write(i * 0.25, "screen: %s 0x%08lx", "DuplicateOutput1", 0x80070005ul);
    EXPECT_EQ(log.Lines(denied), 1) << log.Text();
    // 300 s after the first line: one line with the count since.
    repeats.Write(300.0, "screen: %s 0x%08lx", "DuplicateOutput1", 0x80070005ul);
    EXPECT_EQ(log.Lines(denied + " (1200 more times)"), 1) << log.Text();
    repeats.Write(300.25, "screen: %s 0x%08lx", "DuplicateOutput1", 0x80070005ul);
    repeats.Write(300.5, "screen: %s 0x%08lx", "DuplicateOutput1", 0x80070005ul);
    // Another failure: the old one's count, then the new line at once.
    repeats.Write(301.0, "screen: no output shows the display");
    EXPECT_EQ(log.Lines(denied + " (2 more times)"), 1) << log.Text();
    EXPECT_EQ(log.Lines("screen: no output shows the display"), 1) << log.Text();
    // The same line again after another one is a new failure, written in full.
    repeats.Write(302.0, "screen: %s 0x%08lx", "DuplicateOutput1", 0x80070005ul);
    EXPECT_EQ(log.Lines(denied), 2) << log.Text();
    repeats.Write(302.25, "screen: %s 0x%08lx", "DuplicateOutput1", 0x80070005ul);
    repeats.End();
    EXPECT_EQ(log.Lines(denied + " (1 more times)"), 1) << log.Text();
    // Nothing left to count: an end writes nothing, nor does the destructor.
    repeats.End();
  }
  const std::string text = log.Text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << text;
}

}  // namespace
