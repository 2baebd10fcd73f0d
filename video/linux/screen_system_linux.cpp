#include "video/linux/screen_system_linux.h"

#include <cstdlib>

#include "base/log.h"
#include "video/display_order.h"
#include "video/linux/display_output_linux.h"
#include "video/source_status.h"
#include "video/wayland/restore_token_file.h"
#include "video/wayland/screen_device_pipewire.h"
#include "video/wayland/screencast_broker.h"
#include "video/wayland/screencast_portal_sdbus.h"
#include "video/x11/screen_device_x11.h"

namespace {

// Written once at start-up, before any thread reads it.
ScreenBackend g_backend = ScreenBackend::X11;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

ScreenCastBroker& Broker() {
  static ScreenCastBroker broker(
      ConnectScreenCastPortal, FileTokenStore(RestoreTokenPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"))));
  return broker;
}

std::vector<DisplayTarget> PortalDisplays() {
  std::vector<DisplayTarget> targets;
  ScreenCastStream stream;
  if (Broker().Look(stream) != ScreenCastBroker::State::Granted) return targets;
  const auto entry = WholeScreenEntry(0, 0, stream.width, stream.height);
  if (!entry) return targets;
  DisplayTarget target;
  static_cast<DisplayInfo&>(target) = *entry;
  target.output = std::make_shared<const DisplayOutput>();
  targets.push_back(target);
  return targets;
}

}  // namespace

BackendChoice SelectScreenBackend() {
  SessionFacts facts;
  facts.sessionType = Env("XDG_SESSION_TYPE");
  facts.waylandDisplay = Env("WAYLAND_DISPLAY");
  if (IsWaylandSession(facts)) {
    std::unique_ptr<ScreenCastPortal> portal = ConnectScreenCastPortal();
    if (portal) {
      const ScreenCastOffer offer = portal->ReadOffer();
      facts.portalOffersScreenCast = offer.available && (offer.sourceTypes & kSourceMonitor);
      facts.portalVersion = offer.version;
    }
  }
  const BackendChoice choice = ChooseScreenBackend(facts);
  g_backend = choice.backend;
  Log("screen: capturing through %s: %s",
      choice.backend == ScreenBackend::Portal ? "the desktop portal and PipeWire" : "X11", choice.reason.c_str());
  return choice;
}

bool UsingScreenCastPortal() { return g_backend == ScreenBackend::Portal; }

void SetScreenChangeHandler(std::function<void()> changed) {
  if (UsingScreenCastPortal()) Broker().SetChangeHandler(std::move(changed));
}

std::vector<DisplayTarget> EnumerateDisplays() {
  return UsingScreenCastPortal() ? PortalDisplays() : EnumerateX11Displays();
}

std::unique_ptr<ScreenDevice> CreateScreenDevice(const DisplayTarget& display) {
  if (UsingScreenCastPortal()) return CreatePipeWireScreenDevice(display, Broker());
  return CreateX11ScreenDevice(display);
}

ScreenSourceNames SessionScreenSourceNames() {
  if (UsingScreenCastPortal()) return {u"PipeWire", u"PipeWire", "PipeWire", "PipeWire stream"};
  return SystemScreenSourceNames();
}

std::string NoScreenText() {
  if (!UsingScreenCastPortal()) return kNoScreenText;
  const std::string text = Broker().ProblemText();
  return text.empty() ? std::string(kNoScreenText) : text;
}

void DisplayChosen() {
  if (UsingScreenCastPortal()) Broker().AskAgain();
}
