// What the window shows, decided without drawing it: the status line and its dot, the second
// line, each meter's fill, the take button's colour and text, and the footer. The Win32
// painter draws these; the tests check them on every system.
#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"
#include "window/palette.h"
#include "window/window_host.h"

struct TextChoice {
  WideString text;
  RgbColour colour;  // the status line's dot, or the second line's ink
};

// The link as the status line sees it.
struct LinkView {
  bool phoneConnected = false;
  bool listening = false;       // the server's start succeeded
  int32_t announceStatus = -1;  // > 0: the DNS-SD registration failed
  std::string statusText;       // UTF-8, shown while neither connected nor listening
  std::string announceReason;   // UTF-8, why the registration failed, in the system's words
  std::string notice;           // UTF-8, what the link does to the picture (LinkNotice)
  bool noticeIsAlert = false;   // the link cannot even carry the sound
};

TextChoice ChooseStatusLine(const LinkView& link);
// The announcement failed and no phone is there to make it moot.
bool AnnouncementFailed(const LinkView& link);

inline constexpr char16_t kByAddressText[] = u"A phone can still connect by this PC's address.";

// The source's problem first, then the sound's (which the pattern, having no sound capture,
// never shows), then a Public network that no phone has come through yet, else the name the
// phone lists this PC under, or, when the PC is not announced, that a phone can connect by
// address.
TextChoice ChooseSecondLine(const std::string& problemText, const std::string& soundStatus, bool testPattern,
                            bool publicNetwork, const WideString& announcedName, bool notAnnounced);

// The line under the footer: the PC's addresses and the port a phone can connect to by hand,
// in the alert colour when the asked-for port could not be had; empty while not listening.
TextChoice ChooseAddressLine(const AddressView& view);

// One level meter over the track [trackLeft, trackRight): -60 dB to 0 dB, linear in dB.
struct MeterLook {
  float db = -60.0f;
  float fraction = 0.0f;
  int fillRight = 0;
  bool drawFill = false;  // a fill narrower than its rounded corners is left out
  RgbColour fill = kAccentColour;
};

// level is a linear peak, 1.0 = full scale; minFillWidth is the scaled 2 DIP below which no
// fill is drawn.
MeterLook ComputeMeter(float level, int trackLeft, int trackRight, int minFillWidth);
// The fill's right edge: the track's width times fraction in single precision, truncated.
int MeterFillRight(int trackLeft, int trackRight, float fraction);

struct TakeButtonLook {
  RgbColour colour;
  WideString text;
};

TakeButtonLook ChooseTakeButton(bool enabled, bool recording, bool pressed, double takeSeconds);

// The take card's hint: the global hotkey, or, where another program holds it, that it is
// missing.
WideString HotkeyHint(bool registered);

// Two lines: the promise, then version, encoder and capture path.
WideString FooterText(const WideString& encoderStatus, const WideString& sourceName);

// Everything one paint of the client area shows besides the fixed texts, read once per paint.
struct WindowPicture {
  TextChoice statusLine;
  TextChoice secondLine;
  float meterLeft = 0.0f;
  float meterRight = 0.0f;
  WideString footer;
  WideString hotkeyHint;
  TextChoice addressLine;
};

// Whether two meter levels draw alike: the same fill to a thousandth of the track (finer than a
// pixel of any track the window lays out) and the same colour. Every level at or below -60 dB
// draws the empty track.
bool SameMeterLook(float a, float b);
// Whether two pictures show the same in the areas the meter tick redraws: status line, second
// line, meters and footer.
bool SameTickedAreas(const WindowPicture& a, const WindowPicture& b);
