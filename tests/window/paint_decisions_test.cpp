#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/text.h"
#include "window/paint_decisions.h"

namespace {

const WideString kWaiting = u"Waiting for QUORVEN on your phone (same Wi-Fi) \u2014 open TESSIVO";
const char kMissingApi[] = "Windows 10 version 1809 or newer is needed";
const WideString kNotAnnounced = u"Not announced on the network (Windows 10 version 1809 or newer is needed)";

struct StatusCase {
  const char* what;
  LinkView link;
  WideString text;
  RgbColour dot;
};

TEST(StatusLine, ChoosesTextAndDot) {
  const StatusCase cases[] = {
      {"connected", {true, true, 0, "Ready", "", "", false}, u"Phone connected", kConnectedColour},
      {"listening", {false, true, 0, "Ready", "", "", false}, kWaiting, kAccentColour},
      {"not listening: the link's own text",
       {false, false, -1, "Could not open the network link", "", "", false},
       u"Could not open the network link",
       kMutedColour},
      {"starting, nothing announced yet",
       {false, false, -1, "Starting...", "", "", false},
       u"Starting...",
       kMutedColour},
      {"empty text paints nothing", {false, false, 0, "", "", "", false}, u"", kMutedColour},
      {"the DNS-SD API is missing", {false, true, 127, "Ready", kMissingApi, "", false}, kNotAnnounced, kAlertColour},
      {"missing API, not listening", {false, false, 127, "x", kMissingApi, "", false}, kNotAnnounced, kAlertColour},
      // Any other failure says its own reason, not the Windows version.
      {"refused for another reason",
       {false, true, 87, "Ready", "error 87: The parameter is incorrect", "", false},
       u"Not announced on the network (error 87: The parameter is incorrect)",
       kAlertColour},
      {"a failure without words",
       {false, true, 1, "Ready", "", "", false},
       u"Not announced on the network",
       kAlertColour},
      {"a phone found us anyway",
       {true, true, 9002, "Ready", "error 9002", "", false},
       u"Phone connected",
       kConnectedColour},
      {"announcement pending (-1) is no failure", {false, true, -1, "Ready", "", "", false}, kWaiting, kAccentColour},
      {"announced (0)", {false, true, 0, "Ready", "", "", false}, kWaiting, kAccentColour},
      {"UTF-8 link text widened", {false, false, 0, "Netz: \xc3\xbc", "", "", false}, u"Netz: \u00fc", kMutedColour},
      // What the link does to the picture, once a phone is connected.
      {"a slow link",
       {true, true, 0, "Ready", "", "Slow Wi-Fi: the picture is sent at 4 Mbit/s", false},
       u"Phone connected. Slow Wi-Fi: the picture is sent at 4 Mbit/s.",
       kAccentColour},
      {"too slow for the sound",
       {true, true, 0, "Ready", "", "Too slow", true},
       u"Phone connected. Too slow.",
       kAlertColour},
      {"no phone: no notice", {false, true, 0, "Ready", "", "Slow", false}, kWaiting, kAccentColour},
  };
  for (const StatusCase& c : cases) {
    const TextChoice choice = ChooseStatusLine(c.link);
    EXPECT_EQ(ToUtf8(choice.text), ToUtf8(c.text)) << c.what;
    EXPECT_EQ(choice.colour, c.dot) << c.what;
  }
}

TEST(StatusLine, FailedAnnouncementReturnsWhenThePhoneGoes) {
  LinkView link{true, true, 127, "Ready", kMissingApi, "", false};
  EXPECT_EQ(ChooseStatusLine(link).colour, kConnectedColour);
  link.phoneConnected = false;
  EXPECT_EQ(ToUtf8(ChooseStatusLine(link).text), ToUtf8(kNotAnnounced));
}

struct SecondLineCase {
  const char* what;
  const char* problem;
  const char* sound;
  bool pattern;
  bool publicNetwork;
  WideString text;
  RgbColour colour;
  bool notAnnounced = false;
};

TEST(SecondLine, ProblemThenSoundThenPublicNetworkThenName) {
  const WideString name = u"This PC appears as \u201cSTUDIO-PC\u201d in TESSIVO.";
  const WideString publicNetwork = u"Public network: Windows keeps phones out. Make it Private.";
  const SecondLineCase cases[] = {
      {"all well", "", "", false, false, name, kMutedColour},
      {"source problem", "No screen found", "", false, false, u"No screen found", kAlertColour},
      {"problem wins over sound", "No screen found", "No sound device", false, false, u"No screen found",
       kAlertColour},
      {"sound problem", "", "No sound device", false, false, u"No sound device", kAlertColour},
      {"pattern hides the sound's text", "", "No sound device", true, false, name, kMutedColour},
      {"pattern still shows a source problem", "No screen found", "No sound device", true, false, u"No screen found",
       kAlertColour},
      {"a Public network instead of the name", "", "", false, true, publicNetwork, kAlertColour},
      {"a sound problem before the network", "", "No sound device", false, true, u"No sound device", kAlertColour},
      // Not announced, the PC is listed under no name: the line says what still works.
      {"not announced", "", "", false, false, kByAddressText, kMutedColour, true},
      {"not announced, a problem still comes first", "No screen found", "", false, false, u"No screen found",
       kAlertColour, true},
      {"not announced, the sound's problem still comes first", "", "No sound device", false, false,
       u"No sound device", kAlertColour, true},
      {"not announced on a Public network: the network first", "", "", false, true, publicNetwork, kAlertColour,
       true},
  };
  for (const SecondLineCase& c : cases) {
    const TextChoice choice =
        ChooseSecondLine(c.problem, c.sound, c.pattern, c.publicNetwork, u"STUDIO-PC", c.notAnnounced);
    EXPECT_EQ(ToUtf8(choice.text), ToUtf8(c.text)) << c.what;
    EXPECT_EQ(choice.colour, c.colour) << c.what;
  }
}

// The 96 DPI meter row: MeterArea 30..410, the track from 30 + 16.
constexpr int kTrackLeft = 46, kTrackRight = 410, kMinFill = 2;

struct MeterCase {
  const char* what;
  float level;
  int fillRight;
  bool drawFill;
  RgbColour fill;
};

TEST(AddressLine, AddressesAndThePortInUse) {
  struct Case {
    AddressView view;
    WideString text;
    RgbColour ink;
  };
  const Case cases[] = {
      {{false, false, 52790, false, 52790, {"192.168.1.5"}}, u"", kMutedColour},  // not listening: nothing
      {{true, false, 52790, false, 52790, {"192.168.1.5"}},
       u"A phone can also connect to 192.168.1.5, port 52790",
       kMutedColour},
      {{true, false, 52790, false, 52790, {"192.168.1.5", "10.0.0.7", "172.17.0.1"}},
       u"A phone can also connect to 192.168.1.5, 10.0.0.7 or 172.17.0.1, port 52790",
       kMutedColour},
      // Whenever the port is not the one asked for, the window says so.
      {{true, false, 49152, true, 52790, {"192.168.1.5"}},
       u"A phone can also connect to 192.168.1.5, port 49152 (52790 was not free)",
       kAlertColour},
      {{true, false, 52790, false, 52790, {}},
       u"No network address yet; the link listens on port 52790",
       kMutedColour},
      {{true, true, 5000, false, 5000, {"192.168.1.5"}},
       u"Loopback test: only this PC can connect, at 127.0.0.1 port 5000",
       kMutedColour},
  };
  for (const Case& c : cases) {
    const TextChoice line = ChooseAddressLine(c.view);
    EXPECT_EQ(line.text, c.text) << ToUtf8(c.text);
    if (!c.text.empty()) {
      EXPECT_EQ(line.colour, c.ink) << ToUtf8(c.text);
    }
  }
}

TEST(Meter, LevelToFill) {
  const MeterCase cases[] = {
      {"silence: empty track", 0.0f, kTrackLeft, false, kAccentColour},
      {"full scale: full red bar", 1.0f, kTrackRight, true, kAlertColour},
      {"over full scale is held at the end", 4.0f, kTrackRight, true, kAlertColour},
      {"half: about nine tenths, orange", 0.5f, 373, true, kAccentColour},  // -6.02 dB, 364 x 0.8997
      {"-20 dB: two thirds", 0.1f, 288, true, kAccentColour},
      {"just under -1 dB is orange", 0.89f, 403, true, kAccentColour},
      {"just over -1 dB is red", 0.9f, 404, true, kAlertColour},
      {"below -60 dB: nothing", 0.0001f, kTrackLeft, false, kAccentColour},
      {"a sliver of 1 px is left out", 0.00102f, 47, false, kAccentColour},
      {"a fill of exactly the corners' 2 px is left out", 0.0010486f, 48, false, kAccentColour},
      {"3 px are drawn", 0.0010687f, 49, true, kAccentColour},
      {"NaN counts as silence", std::numeric_limits<float>::quiet_NaN(), kTrackLeft, false, kAccentColour},
  };
  for (const MeterCase& c : cases) {
    const MeterLook look = ComputeMeter(c.level, kTrackLeft, kTrackRight, kMinFill);
    EXPECT_EQ(look.fillRight, c.fillRight) << c.what;
    EXPECT_EQ(look.drawFill, c.drawFill) << c.what;
    if (c.drawFill) {
      EXPECT_EQ(look.fill, c.fill) << c.what;
    }
    EXPECT_GE(look.fraction, 0.0f) << c.what;
    EXPECT_LE(look.fraction, 1.0f) << c.what;
  }
}

TEST(Meter, DecibelsAndFraction) {
  EXPECT_FLOAT_EQ(ComputeMeter(0.0f, 0, 100, 2).db, -60.0f);
  EXPECT_FLOAT_EQ(ComputeMeter(1.0f, 0, 100, 2).db, 0.0f);
  EXPECT_NEAR(ComputeMeter(0.5f, 0, 100, 2).db, -6.0206f, 1e-4);
  EXPECT_NEAR(ComputeMeter(0.5f, 0, 100, 2).fraction, 0.89966f, 1e-5);
  EXPECT_FLOAT_EQ(ComputeMeter(0.001f, 0, 100, 2).fraction, 0.0f);
}

TEST(Meter, ProductInSinglePrecision) {
  // 364 x 13/14 is 337.99999 in double but rounds to 338 in float: the float product is the
  // one drawn, then truncated.
  EXPECT_EQ(MeterFillRight(kTrackLeft, kTrackRight, 13.0f / 14.0f), kTrackLeft + 338);
  EXPECT_EQ(MeterFillRight(0, 100, 0.999f), 99);  // truncated, not rounded
  EXPECT_EQ(MeterFillRight(10, 10, 1.0f), 10);
}

struct TakeCase {
  const char* what;
  bool enabled, recording, pressed;
  double seconds;
  RgbColour colour;
  WideString text;
};

TEST(TakeButton, ColourAndText) {
  const WideString start = u"\u25cf  START TAKE ON THE PHONE";
  auto stop = [](const char16_t* clock) { return WideString(u"\u25a0  STOP TAKE \u00b7 ") + clock; };
  const TakeCase cases[] = {
      {"disabled", false, false, false, 0, kDisabledColour, start},
      {"disabled even if a take was last reported", false, true, false, 12, kDisabledColour, start},
      {"idle", true, false, false, 0, kAccentColour, start},
      {"idle pressed: x 85 / 100 truncated", true, false, true, 0, RgbColour{205, 93, 28}, start},
      {"recording", true, true, false, 75.9, kAlertColour, stop(u"01:15")},
      {"recording pressed", true, true, true, 0, RgbColour{170, 56, 43}, stop(u"00:00")},
      {"disabled pressed", false, false, true, 0, RgbColour{161, 163, 168}, start},
      {"59.99 s is still 00:59", true, true, false, 59.99, kAlertColour, stop(u"00:59")},
      {"an hour and more keeps counting minutes", true, true, false, 3723, kAlertColour, stop(u"62:03")},
      {"a negative length shows zero", true, true, false, -5, kAlertColour, stop(u"00:00")},
      {"NaN shows zero", true, true, false, std::nan(""), kAlertColour, stop(u"00:00")},
      {"beyond int range is held", true, true, false, 1e300, kAlertColour, stop(u"35791394:07")},
  };
  for (const TakeCase& c : cases) {
    const TakeButtonLook look = ChooseTakeButton(c.enabled, c.recording, c.pressed, c.seconds);
    EXPECT_EQ(look.colour, c.colour) << c.what;
    EXPECT_EQ(ToUtf8(look.text), ToUtf8(c.text)) << c.what;
    EXPECT_LT(look.text.size(), 64u) << c.what;  // the text's buffer on Windows
  }
}

TEST(Footer, TwoLinesWithVersionEncoderAndSource) {
  EXPECT_EQ(ToUtf8(FooterText(u"H.264 (software)", u"GDI")),
            "Nothing leaves your network. Keep this window open while you film.\n"
            "Windows 1.0.0 \xc2\xb7 H.264 (software) \xc2\xb7 GDI");
  EXPECT_EQ(ToUtf8(FooterText(u"", u"-")),
            "Nothing leaves your network. Keep this window open while you film.\nWindows 1.0.0 \xc2\xb7  \xc2\xb7 -");
}

}  // namespace
