#include "tools/receiver/receiver_arguments.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

bool Parse(std::vector<const char*> words, ReceiverArguments& args, std::string& error) {
  words.insert(words.begin(), "quorven-receiver");
  return ParseReceiverArguments(static_cast<int>(words.size()), words.data(), args, error);
}

TEST(ReceiverArgumentsTest, MistakesAreNamed) {
  struct Case {
    std::vector<const char*> words;
    const char* error;
  };
  const Case cases[] = {
      {{"127.0.0.1", "--frobnicate"}, "unknown option --frobnicate"},
      {{"127.0.0.1", "--video"}, "--video needs a file name"},
      {{"127.0.0.1", "--seconds"}, "--seconds needs a number"},
      {{"127.0.0.1", "--seconds", "ten"}, "--seconds takes a number of seconds, not \"ten\""},
      {{"127.0.0.1", "--seconds", "-1"}, "--seconds takes a number of seconds, not \"-1\""},
      {{"127.0.0.1", "--display", "1.5"}, "--display takes a display number, not \"1.5\""},
      {{"127.0.0.1", "--display", "4294967296"}, "--display takes a display number, not \"4294967296\""},
      {{"127.0.0.1", "--record", "take.mp4"},
       "--record writes .mkv (Matroska) or .mov (QuickTime), not \"take.mp4\""},
      {{"a", "b"}, "one HOST only: \"a\" and \"b\""},
      {{"--seconds", "3"}, "no HOST given"},
      {{}, "no HOST given"},
      {{"--browse", "--seconds", "1", "10.0.0.2"}, "--browse finds the PC itself"},
      {{"127.0.0.1", "--rate", "fast"}, "--rate takes MBIT:SECONDS,... (for example 8:5,2:10), not \"fast\""},
      {{"127.0.0.1", "--receive-buffer", "0"}, "--receive-buffer takes a number of bytes from 1 to 67108864"},
  };
  for (const Case& c : cases) {
    ReceiverArguments args;
    std::string error;
    EXPECT_FALSE(Parse(c.words, args, error)) << c.error;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

TEST(ReceiverArgumentsTest, ReadsARun) {
  ReceiverArguments args;
  std::string error;
  ASSERT_TRUE(Parse({"pc.local:5000", "--seconds", "2.5", "--record", "Take.MKV", "--display", "2",
                     "--keyframe-every", "1", "--audio", "a.wav"},
                    args, error))
      << error;
  EXPECT_EQ(args.target, "pc.local:5000");
  EXPECT_DOUBLE_EQ(args.run.seconds, 2.5);
  EXPECT_EQ(args.record, "Take.MKV");
  EXPECT_EQ(args.run.display, 2);
  EXPECT_DOUBLE_EQ(args.run.keyframeEvery, 1);
  EXPECT_EQ(args.audio, "a.wav");
  EXPECT_FALSE(args.help);
  EXPECT_EQ(args.run.rate, nullptr);
  EXPECT_EQ(args.receiveBuffer, 0);

  // A slow link's stand-in reads through the schedule with a small receive buffer, unless
  // one is given.
  ReceiverArguments slow;
  ASSERT_TRUE(Parse({"127.0.0.1", "--rate", "8:5,2:10"}, slow, error)) << error;
  EXPECT_EQ(slow.run.rate, &slow.rate);
  EXPECT_EQ(slow.receiveBuffer, kSlowLinkReceiveBuffer);
  ReceiverArguments sized;
  ASSERT_TRUE(Parse({"127.0.0.1", "--receive-buffer", "65536", "--rate", "8:5"}, sized, error)) << error;
  EXPECT_EQ(sized.receiveBuffer, 65536);
}

TEST(ReceiverArgumentsTest, HelpWinsAndBrowseTakesAnOptionalName) {
  struct Case {
    std::vector<const char*> words;
    bool help, browse, runOptions;
    const char* name;
  };
  const Case cases[] = {
      {{"--help"}, true, false, false, ""},
      {{"127.0.0.1", "--bogus", "-h"}, false, false, true, ""},  // the mistake comes first
      {{"--browse"}, false, true, false, ""},
      {{"--browse", "Studio PC"}, false, true, true, "Studio PC"},
      {{"--browse", "--seconds", "1"}, false, true, true, ""},
  };
  for (const Case& c : cases) {
    ReceiverArguments args;
    std::string error;
    const bool ok = Parse(c.words, args, error);
    EXPECT_EQ(ok, c.help || c.browse) << c.words.size() << " " << error;
    EXPECT_EQ(args.help, c.help);
    EXPECT_EQ(args.browse, c.browse);
    if (ok) {
      EXPECT_EQ(args.runOptions, c.runOptions);
    }
    EXPECT_EQ(args.browseName, c.name);
  }
}

}  // namespace
