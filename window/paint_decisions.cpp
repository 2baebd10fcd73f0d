#include "window/paint_decisions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "base/version.h"

namespace {

WideString Ascii(const char* text) {
  WideString out;
  for (; *text; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return out;
}

RgbColour Pressed(RgbColour c) {
  auto darken = [](uint8_t v) { return static_cast<uint8_t>(v * 85 / 100); };
  return RgbColour{darken(c.r), darken(c.g), darken(c.b)};
}

// The phone's take length as whole seconds. A cast of a double outside int's range is
// undefined, and a negative length has no clock face: both are held to what can be shown.
int32_t WholeTakeSeconds(double seconds) {
  if (!(seconds > 0.0)) return 0;  // also NaN
  if (seconds >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(seconds);
}

}  // namespace

TextChoice ChooseStatusLine(const LinkView& link) {
  TextChoice choice;
  if (link.phoneConnected && !link.notice.empty()) {
    choice = {u"Phone connected. " + ToWide(link.notice) + u".", link.noticeIsAlert ? kAlertColour : kAccentColour};
  } else if (link.phoneConnected) {
    choice = {u"Phone connected", kConnectedColour};
  } else if (link.listening) {
    choice = {u"Waiting for QUORVEN on your phone (same Wi-Fi) \u2014 open TESSIVO", kAccentColour};
  } else {
    choice = {ToWide(link.statusText), kMutedColour};
  }
  // A phone that found us anyway makes the failed announcement moot. Short enough for the
  // line's two rows at every DPI with the reason a missing DNS-SD API gives, so that the
  // cause is never cut; the second line says what still works.
  if (AnnouncementFailed(link)) {
    const WideString reason = link.announceReason.empty() ? WideString() : u" (" + ToWide(link.announceReason) + u")";
    choice = {u"Not announced on the network" + reason, kAlertColour};
  }
  return choice;
}

bool AnnouncementFailed(const LinkView& link) { return !link.phoneConnected && link.announceStatus > 0; }

TextChoice ChooseSecondLine(const std::string& problemText, const std::string& soundStatus, bool testPattern,
                            bool publicNetwork, const WideString& announcedName, bool notAnnounced) {
  const std::string& sound = testPattern ? std::string() : soundStatus;
  if (!problemText.empty()) return {ToWide(problemText), kAlertColour};
  if (!sound.empty()) return {ToWide(sound), kAlertColour};
  if (publicNetwork) return {u"Public network: Windows keeps phones out. Make it Private.", kAlertColour};
  // Unannounced, the PC is not listed under any name: the way that still works instead.
  if (notAnnounced) return {kByAddressText, kMutedColour};
  return {u"This PC appears as \u201c" + announcedName + u"\u201d in TESSIVO.", kMutedColour};
}

TextChoice ChooseAddressLine(const AddressView& view) {
  if (!view.listening) return {};
  const WideString port = Ascii(std::to_string(view.port).c_str());
  const WideString unfree =
      view.portRefused ? u" (" + Ascii(std::to_string(view.askedPort).c_str()) + u" was not free)" : WideString();
  const RgbColour colour = view.portRefused ? kAlertColour : kMutedColour;
  if (view.loopbackOnly) {
    return {u"Loopback test: only this PC can connect, at 127.0.0.1 port " + port + unfree, colour};
  }
  if (view.addresses.empty()) return {u"No network address yet; the link listens on port " + port + unfree, colour};
  WideString list;
  for (size_t i = 0; i < view.addresses.size(); ++i) {
    if (i > 0) list += i + 1 == view.addresses.size() ? u" or " : u", ";
    list += Ascii(view.addresses[i].c_str());
  }
  return {u"A phone can also connect to " + list + u", port " + port + unfree, colour};
}

MeterLook ComputeMeter(float level, int trackLeft, int trackRight, int minFillWidth) {
  MeterLook look;
  look.db = level > 0.0f ? 20.0f * std::log10(level) : -60.0f;
  look.fraction = std::max(0.0f, std::min(1.0f, (look.db + 60.0f) / 60.0f));
  look.fillRight = MeterFillRight(trackLeft, trackRight, look.fraction);
  look.drawFill = look.fillRight > trackLeft + minFillWidth;
  look.fill = look.db > -1.0f ? kAlertColour : kAccentColour;
  return look;
}

bool SameMeterLook(float a, float b) {
  const MeterLook x = ComputeMeter(a, 0, 1000, 0);
  const MeterLook y = ComputeMeter(b, 0, 1000, 0);
  return x.fillRight == y.fillRight && x.fill == y.fill;
}

bool SameTickedAreas(const WindowPicture& a, const WindowPicture& b) {
  return a.statusLine.text == b.statusLine.text && a.statusLine.colour == b.statusLine.colour &&
         a.secondLine.text == b.secondLine.text && a.secondLine.colour == b.secondLine.colour &&
         SameMeterLook(a.meterLeft, b.meterLeft) && SameMeterLook(a.meterRight, b.meterRight) && a.footer == b.footer;
}

int MeterFillRight(int trackLeft, int trackRight, float fraction) {
  return trackLeft + static_cast<int>(static_cast<float>(trackRight - trackLeft) * fraction);
}

TakeButtonLook ChooseTakeButton(bool enabled, bool recording, bool pressed, double takeSeconds) {
  TakeButtonLook look;
  look.colour = !enabled ? kDisabledColour : recording ? kAlertColour : kAccentColour;
  if (pressed) look.colour = Pressed(look.colour);
  if (enabled && recording) {
    const int32_t t = WholeTakeSeconds(takeSeconds);
    char clock[32];
    std::snprintf(clock, sizeof clock, "%02d:%02d", static_cast<int>(t / 60), static_cast<int>(t % 60));
    look.text = u"\u25a0  STOP TAKE \u00b7 " + Ascii(clock);
  } else {
    look.text = u"\u25cf  START TAKE ON THE PHONE";
  }
  return look;
}

WideString HotkeyHint(bool registered) {
  if (registered) return u"Hotkey from any app (your DAW can stay in front): Ctrl + Alt + R";
  return u"No hotkey: another app holds Ctrl + Alt + R. Use this button.";
}

WideString FooterText(const WideString& encoderStatus, const WideString& sourceName) {
  return u"Nothing leaves your network. Keep this window open while you film.\nWindows " + Ascii(kVersionText) +
         u" \u00b7 " + encoderStatus + u" \u00b7 " + sourceName;
}
