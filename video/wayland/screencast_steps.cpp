#include "video/wayland/screencast_steps.h"

#include "base/log.h"
#include "video/wayland/screencast_rules.h"

namespace {

// Where a request ended without a grant: the session (if any) is closed and the reply told.
ScreenCastGrant NotGranted(ScreenCastPortal& portal, const char* call, const PortalReply& reply) {
  ScreenCastGrant grant;
  grant.code = reply.code;
  switch (reply.kind) {
    case PortalReply::Cancelled:
    case PortalReply::Ended:
      Log("screen: the desktop did not allow screen sharing (%s response %u)", call, reply.code);
      grant.kind = ScreenCastGrant::Refused;
      break;
    case PortalReply::Stopped:
      grant.kind = ScreenCastGrant::Stopped;
      break;
    default:
      Log("screen: the desktop portal could not do %s (response %u)", call, reply.code);
      grant.kind = ScreenCastGrant::Failed;
      break;
  }
  portal.CloseSession();
  return grant;
}

}  // namespace

ScreenCastGrant OpenScreenCast(ScreenCastPortal& portal, const TokenStore& tokens, bool useStoredToken) {
  const ScreenCastOffer offer = portal.ReadOffer();
  if (!offer.available || !(offer.sourceTypes & kSourceMonitor)) {
    Log("screen: the desktop portal offers no monitor to capture");
    ScreenCastGrant grant;
    grant.kind = ScreenCastGrant::NotOffered;
    return grant;
  }
  const PortalReply created = portal.CreateSession();
  if (created.kind != PortalReply::Granted) return NotGranted(portal, "CreateSession", created);

  SourceSelection selection;
  selection.cursorMode = ChooseCursorMode(offer.cursorModes);
  selection.persistMode = kPersistUntilRevoked;
  if (useStoredToken && tokens.read) {
    const std::string token = tokens.read();
    if (IsUsableRestoreToken(token)) selection.restoreToken = token;
  }
  Log("screen: asking the desktop portal for a monitor (cursor mode %u, %s)", selection.cursorMode,
      selection.restoreToken.empty() ? "new permission" : "restoring the last permission");
  const PortalReply selected = portal.SelectSources(selection);
  if (selected.kind != PortalReply::Granted) return NotGranted(portal, "SelectSources", selected);

  const StartReply started = portal.Start();
  if (started.reply.kind != PortalReply::Granted) return NotGranted(portal, "Start", started.reply);
  if (started.streams.empty()) {
    Log("screen: the portal started a session without a stream");
    ScreenCastGrant grant = NotGranted(portal, "Start", PortalReply{PortalReply::Error, 0});
    return grant;
  }
  // Newer portals issue a new token with every start and forget the old one: the newest
  // is the one that restores.
  if (IsUsableRestoreToken(started.restoreToken) && tokens.write && !tokens.write(started.restoreToken)) {
    Log("screen: the screen-sharing permission could not be kept; the desktop will ask again");
  }

  const int fd = portal.OpenPipeWireRemote();
  if (fd < 0) return NotGranted(portal, "OpenPipeWireRemote", PortalReply{PortalReply::Error, 0});
  ScreenCastGrant grant;
  grant.kind = ScreenCastGrant::Granted;
  grant.remoteFd = fd;
  grant.stream = started.streams.front();
  Log("screen: the portal shares PipeWire node %u (%dx%d)", grant.stream.node, grant.stream.width,
      grant.stream.height);
  return grant;
}
