// The portal conversation that opens one screencast session, written once over
// ScreenCastPortal: the offer is read, a session created, one monitor selected with the
// embedded cursor where offered and the permission kept until revoked (with the token of the
// last grant, so that the desktop does not ask again), the session started, the newest token
// kept and the PipeWire remote opened.
#pragma once

#include <functional>
#include <string>

#include "video/wayland/screencast_portal.h"

struct TokenStore {
  std::function<std::string()> read;              // empty when none is kept
  std::function<bool(const std::string&)> write;  // false when it could not be kept
};

struct ScreenCastGrant {
  enum Kind {
    Granted,     // remoteFd and stream are set; the session is open
    Refused,     // the user (or the desktop) said no
    NotOffered,  // no portal, no ScreenCast or no monitor sources
    Failed,      // a call failed; logged with its code
    Stopped,     // the wait was ended by the stop flag
  };
  Kind kind = Failed;
  uint32_t code = 0;
  int remoteFd = -1;
  ScreenCastStream stream;
};

// useStoredToken false asks afresh (a new choice of output by the user).
ScreenCastGrant OpenScreenCast(ScreenCastPortal& portal, const TokenStore& tokens, bool useStoredToken);
