// What start-up reads from a command line and what it says about it: the values the workers
// get, and one note for each element it ignored or read otherwise than written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/startup_options.h"

namespace {

ArgumentList Args(std::initializer_list<const char16_t*> rest) {
  std::vector<WideString> v{u"quorven-link"};
  for (const char16_t* e : rest) v.emplace_back(e);
  return ArgumentList(std::move(v));
}

std::string Joined(const std::vector<std::string>& notes) {
  std::string all;
  for (const std::string& n : notes) all += n + "\n";
  return all;
}

TEST(StartupOptions, PortsOutsideTheRangeAreNeverWrappedIntoIt) {
  struct Case {
    const char16_t* value;
    uint16_t port;
    const char* note;  // empty: none
  };
  const Case cases[] = {
      {u"5000", 5000, ""},
      {u"0", 0, ""},  // documented: a port of the system's choice
      {u"65535", 65535, ""},
      {u"70000", 0, "options: --loopback-port \"70000\" is outside 1-65535; the system chooses a port"},
      {u"-1", 0, "options: --loopback-port \"-1\" is outside 1-65535; the system chooses a port"},
      {u"abc", 0, "options: --loopback-port \"abc\" is not a port number; the system chooses a port"},
      {u"5000x", 5000, "options: --loopback-port \"5000x\" is read as 5000"},
  };
  for (const Case& c : cases) {
    const StartupOptions o = ReadStartupOptions(Args({u"--loopback-port", c.value}));
    EXPECT_TRUE(o.loopbackOnly) << ToUtf8(c.value);
    EXPECT_EQ(o.port, c.port) << ToUtf8(c.value);
    EXPECT_EQ(Joined(o.notes), *c.note ? std::string(c.note) + "\n" : "") << ToUtf8(c.value);
  }
}

TEST(StartupOptions, SecondsKeepTheirLenientReadingAndSaySo) {
  struct Case {
    std::initializer_list<const char16_t*> args;
    double quitAfter;  // -1: not given
    double testTake;
    const char* notes;
  };
  const Case cases[] = {
      {{u"--quit-after", u"2.5"}, 2.5, -1.0, ""},
      {{u"--quit-after", u"abc"},
       0.0,
       -1.0,
       "options: --quit-after \"abc\" is not a number of seconds; read as 0, so the program closes at once\n"},
      {{u"--quit-after", u"2.5s"}, 2.5, -1.0, "options: --quit-after \"2.5s\" is read as 2.5 seconds\n"},
      {{u"--quit-after", u"-3"},
       -3.0,
       -1.0,
       "options: --quit-after \"-3\" is negative; the program closes at once\n"},
      {{u"--test-take", u"x"},
       -1.0,
       0.0,
       "options: --test-take \"x\" is not a number of seconds; read as 0, a take of no length\n"},
      {{u"--test-take", u"-2"}, -1.0, -2.0, "options: --test-take \"-2\" is negative; no test take\n"},
  };
  for (const Case& c : cases) {
    const StartupOptions o = ReadStartupOptions(Args(c.args));
    EXPECT_EQ(o.haveQuitAfter, c.quitAfter != -1.0);
    if (o.haveQuitAfter) {
      EXPECT_DOUBLE_EQ(o.quitAfterSeconds, c.quitAfter);
    }
    EXPECT_DOUBLE_EQ(o.testTakeSeconds, c.testTake);
    EXPECT_EQ(Joined(o.notes), c.notes);
  }
}

TEST(StartupOptions, IgnoredElementsAreNamed) {
  const StartupOptions o =
      ReadStartupOptions(Args({u"--stat", u"--console", u"stray", u"--log", u"a.log", u"--log", u"b.log",
                               u"--encoder", u"SW", u"--name", u"--stats", u"--quit-after"}));
  EXPECT_EQ(Joined(o.notes),
            "options: --log is given more than once; the first value, \"a.log\", counts\n"
            "options: --name takes \"--stats\" as its value\n"
            "options: --quit-after needs a value after it; ignored\n"
            "options: \"--stat\" is not an option of this program; ignored (--help lists them)\n"
            "options: \"stray\" is not an option; ignored\n"
            "options: --encoder \"SW\" is not \"sw\"; hardware encoders may be used\n");
  // The lookups themselves are unchanged: "--stats" is the name and counts as given.
  EXPECT_EQ(o.name, u"--stats");
  EXPECT_TRUE(o.stats);
  EXPECT_FALSE(o.haveQuitAfter);
  EXPECT_TRUE(o.allowHardwareEncoder);
}

TEST(StartupOptions, AnOrdinaryCommandLineSaysNothing) {
  const StartupOptions o =
      ReadStartupOptions(Args({u"--console", u"--test-pattern", u"--loopback-port", u"52790", u"--encoder", u"sw",
                               u"--name", u"Studio PC", u"--stats", u"--log", u"x.log", u"--allow-second"}));
  EXPECT_TRUE(o.notes.empty()) << Joined(o.notes);
  EXPECT_FALSE(o.allowHardwareEncoder);
  EXPECT_EQ(o.port, 52790);
}

}  // namespace
