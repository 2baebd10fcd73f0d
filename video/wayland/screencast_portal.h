// What screen capture on a Wayland desktop needs of the desktop's screencast portal: one
// session, asked for over D-Bus, that yields a PipeWire node showing the output the user
// allowed. The calls follow the portal's own order (CreateSession, SelectSources, Start,
// OpenPipeWireRemote); each waits for the request's Response. Kept small so that the order
// and its decisions (ScreenCastSteps) are written once and tested against a scripted portal.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// A portal request's result. The codes of Response are the portal's: 0 granted, 1 cancelled
// by the user, 2 ended otherwise. Error is a call that failed before any Response (no portal,
// a method error such as an unavailable cursor mode, a broken connection); code then carries
// the D-Bus library's errno.
struct PortalReply {
  enum Kind { Granted, Cancelled, Ended, Error, Stopped };
  Kind kind = Error;
  uint32_t code = 0;
};

// The ScreenCast interface's properties; available is false when the portal (or its
// ScreenCast interface) is missing.
struct ScreenCastOffer {
  bool available = false;
  uint32_t version = 0;
  uint32_t sourceTypes = 0;  // bit 0: monitors
  uint32_t cursorModes = 0;  // bit 0: hidden, 1: embedded, 2: metadata
};

struct SourceSelection {
  uint32_t cursorMode = 1;
  uint32_t persistMode = 0;
  std::string restoreToken;  // empty: none passed
};

struct ScreenCastStream {
  uint32_t node = 0;
  int32_t width = 0;  // 0 when the portal gave no size
  int32_t height = 0;
};

struct StartReply {
  PortalReply reply;
  std::vector<ScreenCastStream> streams;
  std::string restoreToken;  // empty when none was issued
};

class ScreenCastPortal {
 public:
  virtual ~ScreenCastPortal() = default;
  // Waits for a Response end early, with Stopped, once stop is raised.
  virtual void SetStopFlag(const std::atomic<bool>* stop) = 0;
  virtual ScreenCastOffer ReadOffer() = 0;
  virtual PortalReply CreateSession() = 0;
  virtual PortalReply SelectSources(const SourceSelection& selection) = 0;
  virtual StartReply Start() = 0;
  // A descriptor of the PipeWire remote that serves the session's streams (owned by the
  // caller), or -1.
  virtual int OpenPipeWireRemote() = 0;
  // True once the portal has said that the session ended (Session.Closed), or the
  // connection to it broke. Does not block.
  virtual bool SessionClosed() = 0;
  virtual void CloseSession() = 0;
};
