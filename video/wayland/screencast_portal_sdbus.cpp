#include "video/wayland/screencast_portal_sdbus.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/log.h"
#include "video/wayland/screencast_rules.h"

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
// A method call answers at once (the Response carries the user's answer); a portal that
// takes longer than this is not working.
constexpr uint64_t kCallTimeoutUs = 5 * 1000 * 1000;
constexpr uint64_t kStopCheckUs = 100 * 1000;
// Persistence and restore tokens came with version 4, the cursor mode with version 2.
constexpr uint32_t kPersistVersion = 4;
constexpr uint32_t kCursorVersion = 2;

uint32_t ErrnoCode(int r) { return static_cast<uint32_t>(r < 0 ? -r : r); }

// One Response of one request.
struct ResponseWait {
  bool done = false;
  uint32_t response = 2;
  sd_bus_message* results = nullptr;  // referenced; positioned at the results dictionary
};

int OnResponse(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* wait = static_cast<ResponseWait*>(data);
  if (wait->done) return 0;
  uint32_t response = 2;
  if (sd_bus_message_read(m, "u", &response) < 0) response = 2;
  wait->response = response;
  wait->results = sd_bus_message_ref(m);
  wait->done = true;
  return 0;
}

int OnClosed(sd_bus_message*, void* data, sd_bus_error*) {
  *static_cast<bool*>(data) = true;
  return 0;
}

// Reads a variant holding a string or an object path; one of another type is skipped.
bool ReadTextVariant(sd_bus_message* m, std::string& out) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(m, &type, &contents) < 0 || type != 'v' || !contents) return false;
  if (std::strcmp(contents, "s") != 0 && std::strcmp(contents, "o") != 0) {
    sd_bus_message_skip(m, "v");
    return false;
  }
  const char* text = nullptr;
  if (sd_bus_message_enter_container(m, 'v', contents) < 0) return false;
  const bool ok = sd_bus_message_read_basic(m, contents[0], &text) >= 0 && text;
  if (ok) out = text;
  sd_bus_message_exit_container(m);
  return ok;
}

// The streams of a Start response: a(ua{sv}), each with its node and its "size" (ii).
bool ReadStreams(sd_bus_message* m, std::vector<ScreenCastStream>& streams) {
  if (sd_bus_message_enter_container(m, 'v', "a(ua{sv})") < 0) return false;
  if (sd_bus_message_enter_container(m, 'a', "(ua{sv})") < 0) return false;
  while (sd_bus_message_enter_container(m, 'r', "ua{sv}") > 0) {
    ScreenCastStream stream;
    if (sd_bus_message_read(m, "u", &stream.node) < 0) return false;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return false;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(m, "s", &key) < 0) return false;
      if (key && std::strcmp(key, "size") == 0) {
        if (sd_bus_message_read(m, "v", "(ii)", &stream.width, &stream.height) < 0) return false;
      } else if (sd_bus_message_skip(m, "v") < 0) {
        return false;
      }
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
    streams.push_back(stream);
  }
  sd_bus_message_exit_container(m);
  sd_bus_message_exit_container(m);
  return true;
}

class SdBusScreenCastPortal : public ScreenCastPortal {
 public:
  explicit SdBusScreenCastPortal(sd_bus* bus) : bus_(bus) {
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus_, &unique) >= 0 && unique) unique_ = unique;
    sd_bus_set_method_call_timeout(bus_, kCallTimeoutUs);
  }
  ~SdBusScreenCastPortal() override {
    CloseSession();
    sd_bus_flush_close_unref(bus_);
  }

  void SetStopFlag(const std::atomic<bool>* stop) override { stop_ = stop; }

  ScreenCastOffer ReadOffer() override {
    ScreenCastOffer offer;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_get_property_trivial(bus_, kPortalName, kPortalPath, kScreenCast, "version", &error, 'u',
                                              &offer.version);
    if (r < 0) {
      Log("screen: the desktop portal has no ScreenCast (%s)", error.message ? error.message : std::strerror(-r));
      sd_bus_error_free(&error);
      return offer;
    }
    sd_bus_get_property_trivial(bus_, kPortalName, kPortalPath, kScreenCast, "AvailableSourceTypes", &error, 'u',
                                &offer.sourceTypes);
    sd_bus_error_free(&error);
    // Before version 2 there was no cursor mode to ask for.
    if (offer.version >= kCursorVersion) {
      sd_bus_get_property_trivial(bus_, kPortalName, kPortalPath, kScreenCast, "AvailableCursorModes", &error, 'u',
                                  &offer.cursorModes);
      sd_bus_error_free(&error);
    }
    version_ = offer.version;
    offer.available = true;
    return offer;
  }

  PortalReply CreateSession() override {
    const std::string token = PortalToken("session", ++serial_);
    ResponseWait wait;
    PortalReply reply = Call("CreateSession", wait, [&](sd_bus_message* m, const std::string& handle) {
      return sd_bus_message_append(m, "a{sv}", 2, "handle_token", "s", handle.c_str(), "session_handle_token", "s",
                                   token.c_str());
    });
    if (reply.kind == PortalReply::Granted) {
      sessionHandle_.clear();
      if (!ReadResults(wait.results,
                       [&](sd_bus_message* m, const char* key) {
                         if (std::strcmp(key, "session_handle") != 0) return sd_bus_message_skip(m, "v") >= 0;
                         return ReadTextVariant(m, sessionHandle_);
                       }) ||
          sessionHandle_.empty()) {
        reply = {PortalReply::Error, 0};
      } else {
        sd_bus_match_signal(bus_, &closedSlot_, nullptr, sessionHandle_.c_str(), kSession, "Closed", OnClosed,
                            &closed_);
      }
    }
    sd_bus_message_unref(wait.results);
    return reply;
  }

  PortalReply SelectSources(const SourceSelection& selection) override {
    ResponseWait wait;
    const PortalReply reply = Call("SelectSources", wait, [&](sd_bus_message* m, const std::string& handle) {
      int r = sd_bus_message_append(m, "o", sessionHandle_.c_str());
      if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
      if (r >= 0) r = sd_bus_message_append(m, "{sv}", "handle_token", "s", handle.c_str());
      if (r >= 0) r = sd_bus_message_append(m, "{sv}", "types", "u", kSourceMonitor);
      if (r >= 0) r = sd_bus_message_append(m, "{sv}", "multiple", "b", 0);
      if (r >= 0 && version_ >= kCursorVersion) {
        r = sd_bus_message_append(m, "{sv}", "cursor_mode", "u", selection.cursorMode);
      }
      if (r >= 0 && version_ >= kPersistVersion) {
        r = sd_bus_message_append(m, "{sv}", "persist_mode", "u", selection.persistMode);
        if (r >= 0 && !selection.restoreToken.empty()) {
          r = sd_bus_message_append(m, "{sv}", "restore_token", "s", selection.restoreToken.c_str());
        }
      }
      if (r >= 0) r = sd_bus_message_close_container(m);
      return r;
    });
    sd_bus_message_unref(wait.results);
    return reply;
  }

  StartReply Start() override {
    StartReply start;
    ResponseWait wait;
    start.reply = Call("Start", wait, [&](sd_bus_message* m, const std::string& handle) {
      return sd_bus_message_append(m, "osa{sv}", sessionHandle_.c_str(), "", 1, "handle_token", "s", handle.c_str());
    });
    if (start.reply.kind == PortalReply::Granted &&
        !ReadResults(wait.results, [&](sd_bus_message* m, const char* key) {
          if (std::strcmp(key, "streams") == 0) return ReadStreams(m, start.streams);
          // A token of another type is no token: it is skipped and the grant stands.
          if (std::strcmp(key, "restore_token") == 0) return ReadTextVariant(m, start.restoreToken) || true;
          return sd_bus_message_skip(m, "v") >= 0;
        })) {
      start.reply = {PortalReply::Error, 0};
    }
    sd_bus_message_unref(wait.results);
    return start;
  }

  int OpenPipeWireRemote() override {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_, kPortalName, kPortalPath, kScreenCast, "OpenPipeWireRemote", &error, &reply,
                               "oa{sv}", sessionHandle_.c_str(), 0);
    int fd = -1;
    if (r >= 0) {
      int borrowed = -1;
      r = sd_bus_message_read(reply, "h", &borrowed);
      // The descriptor belongs to the message: keep a copy of our own.
      if (r >= 0) fd = fcntl(borrowed, F_DUPFD_CLOEXEC, 3);
    }
    if (fd < 0) {
      Log("screen: the portal gave no PipeWire connection (OpenPipeWireRemote: %s)",
          error.message ? error.message : std::strerror(-r));
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return fd;
  }

  bool SessionClosed() override {
    if (closed_) return true;
    int r = 0;
    do {
      r = sd_bus_process(bus_, nullptr);
    } while (r > 0 && !closed_);
    if (r < 0) closed_ = true;  // the connection broke, and the session with it
    return closed_;
  }

  void CloseSession() override {
    if (!sessionHandle_.empty() && !closed_) {
      sd_bus_error error = SD_BUS_ERROR_NULL;
      sd_bus_call_method(bus_, kPortalName, sessionHandle_.c_str(), kSession, "Close", &error, nullptr, "");
      sd_bus_error_free(&error);
    }
    closedSlot_ = sd_bus_slot_unref(closedSlot_);
    sessionHandle_.clear();
    closed_ = false;
  }

 private:
  // One request: the Response is subscribed to before the call, at the path the portal will
  // use, so that it cannot pass unseen; then the wait, which the stop flag ends.
  template <typename Append>
  PortalReply Call(const char* method, ResponseWait& wait, Append append) {
    const std::string handle = PortalToken("request", ++serial_);
    std::string path = PortalRequestPath(unique_, handle);
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_match_signal(bus_, &slot, nullptr, path.c_str(), kRequest, "Response", OnResponse, &wait);
    sd_bus_message* call = nullptr;
    if (r >= 0) r = sd_bus_message_new_method_call(bus_, &call, kPortalName, kPortalPath, kScreenCast, method);
    if (r >= 0) r = append(call, handle);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (r >= 0) r = sd_bus_call(bus_, call, 0, &error, &reply);
    sd_bus_message_unref(call);
    if (r < 0) {
      Log("screen: the desktop portal refused %s: %s", method, error.message ? error.message : std::strerror(-r));
      sd_bus_error_free(&error);
      sd_bus_slot_unref(slot);
      return {PortalReply::Error, ErrnoCode(r)};
    }
    // A portal older than the path rule names its own request object.
    const char* returned = nullptr;
    if (sd_bus_message_read(reply, "o", &returned) >= 0 && returned && path != returned) {
      path = returned;
      sd_bus_slot_unref(slot);
      slot = nullptr;
      sd_bus_match_signal(bus_, &slot, nullptr, path.c_str(), kRequest, "Response", OnResponse, &wait);
    }
    sd_bus_message_unref(reply);
    PortalReply result = Wait(wait, path);
    sd_bus_slot_unref(slot);
    return result;
  }

  PortalReply Wait(ResponseWait& wait, const std::string& path) {
    while (!wait.done) {
      if (stop_ && stop_->load()) {
        // Takes the question off the screen.
        sd_bus_call_method(bus_, kPortalName, path.c_str(), kRequest, "Close", nullptr, nullptr, "");
        return {PortalReply::Stopped, 0};
      }
      int r = sd_bus_process(bus_, nullptr);
      if (r < 0) return {PortalReply::Error, ErrnoCode(r)};
      if (r > 0) continue;
      r = sd_bus_wait(bus_, kStopCheckUs);
      if (r < 0 && r != -EINTR) return {PortalReply::Error, ErrnoCode(r)};
    }
    switch (wait.response) {
      case 0:
        return {PortalReply::Granted, 0};
      case 1:
        return {PortalReply::Cancelled, 1};
      default:
        return {PortalReply::Ended, wait.response};
    }
  }

  // Walks the a{sv} of a Response; read handles one key, positioned at its variant.
  template <typename Read>
  bool ReadResults(sd_bus_message* m, Read read) {
    if (!m || sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return false;
    int r = 0;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(m, "s", &key) < 0 || !key || !read(m, key)) return false;
      sd_bus_message_exit_container(m);
    }
    return r >= 0;
  }

  sd_bus* bus_;
  std::string unique_;
  uint32_t version_ = 0;
  uint32_t serial_ = 0;
  std::string sessionHandle_;
  sd_bus_slot* closedSlot_ = nullptr;
  bool closed_ = false;
  const std::atomic<bool>* stop_ = nullptr;
};

// What sd_bus_open_user's error means for the user: it asks for a bus named by
// DBUS_SESSION_BUS_ADDRESS, else the one in $XDG_RUNTIME_DIR/bus, and gives ENOMEDIUM when
// neither is set (sd-bus.c, bus_set_address_user).
const char* SessionBusProblem(int error) {
  switch (error) {
    case ENOMEDIUM:
      return "no session bus is named (neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set)";
    case ENOENT:
      return "no session bus runs where it is named";
    case ECONNREFUSED:
      return "the session bus refuses connections";
    default:
      return "the session bus cannot be reached";
  }
}

}  // namespace

std::unique_ptr<ScreenCastPortal> ConnectScreenCastPortal() {
  sd_bus* bus = nullptr;
  const int r = sd_bus_open_user(&bus);
  if (r < 0) {
    Log("screen: cannot reach the desktop portal: %s (sd_bus_open_user: %s, error %d)", SessionBusProblem(-r),
        std::strerror(-r), -r);
    return nullptr;
  }
  return std::make_unique<SdBusScreenCastPortal>(bus);
}
