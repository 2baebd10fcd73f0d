// The decisions and the order of the portal conversation, against a scripted portal: which
// capture a session gets, the paths and tokens of requests, the cursor mode, the restore
// token passed and kept, and what each refusal or failure becomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/video/wayland/scripted_portal.h"
#include "video/wayland/screencast_rules.h"
#include "video/wayland/screencast_steps.h"

namespace {

struct BackendCase {
  const char* sessionType;
  const char* waylandDisplay;
  bool offered;
  ScreenBackend expected;
  const char* reasonPart;
};

TEST(ScreenBackendChoice, FollowsTheSessionAndWhatThePortalOffers) {
  const BackendCase cases[] = {
      {"x11", "", true, ScreenBackend::X11, "session type x11"},
      {"", "", true, ScreenBackend::X11, "no Wayland session"},
      {"tty", "", true, ScreenBackend::X11, "session type tty"},
      {"wayland", "", true, ScreenBackend::Portal, "XDG_SESSION_TYPE=wayland"},
      {"x11", "wayland-0", true, ScreenBackend::Portal, "WAYLAND_DISPLAY is set"},
      {"", "wayland-0", true, ScreenBackend::Portal, "offers ScreenCast version 4"},
      {"wayland", "", false, ScreenBackend::X11, "offers no ScreenCast"},
      {"wayland", "wayland-0", false, ScreenBackend::X11, "offers no ScreenCast"},
  };
  for (const BackendCase& c : cases) {
    SessionFacts facts;
    facts.sessionType = c.sessionType;
    facts.waylandDisplay = c.waylandDisplay;
    facts.portalOffersScreenCast = c.offered;
    facts.portalVersion = 4;
    const BackendChoice choice = ChooseScreenBackend(facts);
    SCOPED_TRACE(std::string(c.sessionType) + "/" + c.waylandDisplay);
    EXPECT_EQ(choice.backend, c.expected);
    EXPECT_NE(choice.reason.find(c.reasonPart), std::string::npos) << choice.reason;
  }
}

TEST(ScreenCastRules, RequestPathsCursorModesAndTokens) {
  EXPECT_EQ(PortalRequestPath(":1.42", "quorven_request_3"),
            "/org/freedesktop/portal/desktop/request/1_42/quorven_request_3");
  EXPECT_EQ(PortalRequestPath(":1.2.7", "t"), "/org/freedesktop/portal/desktop/request/1_2_7/t");
  // Embedded where offered; hidden otherwise, never metadata (we cannot draw it).
  EXPECT_EQ(ChooseCursorMode(1 | 2 | 4), kCursorEmbedded);
  EXPECT_EQ(ChooseCursorMode(1 | 2), kCursorEmbedded);
  EXPECT_EQ(ChooseCursorMode(1 | 4), kCursorHidden);
  EXPECT_EQ(ChooseCursorMode(0), kCursorHidden);

  EXPECT_EQ(RestoreTokenPath("/s", "/home/u"), "/s/quorven-link/screencast-token");
  EXPECT_EQ(RestoreTokenPath(nullptr, "/home/u"), "/home/u/.local/state/quorven-link/screencast-token");
  EXPECT_EQ(RestoreTokenPath("", "/home/u"), "/home/u/.local/state/quorven-link/screencast-token");
  // A relative XDG_STATE_HOME is invalid by the base-directory rules and ignored.
  EXPECT_EQ(RestoreTokenPath("state", "/home/u"), "/home/u/.local/state/quorven-link/screencast-token");
  EXPECT_EQ(RestoreTokenPath(nullptr, nullptr), "");
  EXPECT_EQ(RestoreTokenPath(nullptr, "relative"), "");

  EXPECT_TRUE(IsUsableRestoreToken("0c1e5f6a-3d4b-4b8e-9a51-0d2c3e4f5a6b"));
  EXPECT_FALSE(IsUsableRestoreToken(""));
  EXPECT_FALSE(IsUsableRestoreToken("two words"));
  EXPECT_FALSE(IsUsableRestoreToken("line\nbreak"));
  EXPECT_FALSE(IsUsableRestoreToken("caf\xc3\xa9"));
  EXPECT_FALSE(IsUsableRestoreToken(std::string(257, 'a')));
  EXPECT_TRUE(IsUsableRestoreToken(std::string(256, 'a')));
}

class ScreenCastStepsTest : public testing::Test {
 protected:
  TokenStore Tokens() {
    TokenStore store;
    store.read = [this] { return stored; };
    store.write = [this](const std::string& t) {
      written.push_back(t);
      stored = t;
      return true;
    };
    return store;
  }
  ScriptedPortal portal;
  std::string stored;
  std::vector<std::string> written;
};

TEST_F(ScreenCastStepsTest, GrantFollowsThePortalOrderAndKeepsTheNewestToken) {
  stored = "old-token";
  portal.startReply.restoreToken = "new-token";
  const ScreenCastGrant grant = OpenScreenCast(portal, Tokens(), true);
  ASSERT_EQ(grant.kind, ScreenCastGrant::Granted);
  EXPECT_EQ(grant.remoteFd, portal.remoteFd);
  EXPECT_EQ(grant.stream.node, 57u);
  EXPECT_EQ(grant.stream.width, 1920);
  EXPECT_EQ(portal.calls,
            (std::vector<std::string>{"ReadOffer", "CreateSession", "SelectSources", "Start", "OpenPipeWireRemote"}));
  EXPECT_EQ(portal.selection.restoreToken, "old-token");
  EXPECT_EQ(portal.selection.persistMode, kPersistUntilRevoked);
  EXPECT_EQ(portal.selection.cursorMode, kCursorEmbedded);
  EXPECT_EQ(written, std::vector<std::string>{"new-token"});
}

TEST_F(ScreenCastStepsTest, TokenIsLeftOutWhenAskingAfreshOrWhenItIsUnusable) {
  stored = "kept";
  ASSERT_EQ(OpenScreenCast(portal, Tokens(), false).kind, ScreenCastGrant::Granted);
  EXPECT_EQ(portal.selection.restoreToken, "");
  stored = "not a token";
  portal.offer.cursorModes = kCursorHidden;
  ASSERT_EQ(OpenScreenCast(portal, Tokens(), true).kind, ScreenCastGrant::Granted);
  EXPECT_EQ(portal.selection.restoreToken, "");
  EXPECT_EQ(portal.selection.cursorMode, kCursorHidden);
  // A grant without a token keeps the one stored.
  portal.startReply.restoreToken.clear();
  stored = "kept";
  written.clear();
  ASSERT_EQ(OpenScreenCast(portal, Tokens(), true).kind, ScreenCastGrant::Granted);
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(stored, "kept");
}

struct RefusalCase {
  const char* name;
  const char* failingCall;
  PortalReply reply;
  ScreenCastGrant::Kind expected;
};

TEST_F(ScreenCastStepsTest, EachRefusalOrFailureClosesTheSessionAndSaysWhich) {
  const RefusalCase cases[] = {
      {"user cancels", "Start", {PortalReply::Cancelled, 1}, ScreenCastGrant::Refused},
      {"desktop ends it", "Start", {PortalReply::Ended, 2}, ScreenCastGrant::Refused},
      {"selection refused", "SelectSources", {PortalReply::Cancelled, 1}, ScreenCastGrant::Refused},
      {"method error", "SelectSources", {PortalReply::Error, 22}, ScreenCastGrant::Failed},
      {"no session", "CreateSession", {PortalReply::Error, 5}, ScreenCastGrant::Failed},
      {"stopped", "Start", {PortalReply::Stopped, 0}, ScreenCastGrant::Stopped},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPortal scripted;
    scripted.failing = c.failingCall;
    scripted.failure = c.reply;
    written.clear();
    const ScreenCastGrant grant = OpenScreenCast(scripted, Tokens(), true);
    EXPECT_EQ(grant.kind, c.expected);
    EXPECT_EQ(grant.remoteFd, -1);
    EXPECT_EQ(scripted.calls.back(), "CloseSession");
    EXPECT_TRUE(written.empty());
  }
}

TEST_F(ScreenCastStepsTest, NoStreamsNoRemoteOrNoMonitorsIsNoGrant) {
  portal.startReply.streams.clear();
  EXPECT_EQ(OpenScreenCast(portal, Tokens(), true).kind, ScreenCastGrant::Failed);
  EXPECT_EQ(portal.calls.back(), "CloseSession");

  ScriptedPortal noRemote;
  noRemote.remoteFd = -1;
  EXPECT_EQ(OpenScreenCast(noRemote, Tokens(), true).kind, ScreenCastGrant::Failed);
  EXPECT_EQ(noRemote.calls.back(), "CloseSession");

  ScriptedPortal windowsOnly;
  windowsOnly.offer.sourceTypes = 2;
  EXPECT_EQ(OpenScreenCast(windowsOnly, Tokens(), true).kind, ScreenCastGrant::NotOffered);
  ScriptedPortal none;
  none.offer.available = false;
  EXPECT_EQ(OpenScreenCast(none, Tokens(), true).kind, ScreenCastGrant::NotOffered);
  EXPECT_EQ(none.calls, std::vector<std::string>{"ReadOffer"});
}

}  // namespace
