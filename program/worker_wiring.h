// The four process-wide workers (link server, video source, encoder, sound capture) and the
// state they share with the window live in static storage for the whole process; this is
// where start-up wires them to each other and how the window reaches them.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "base/shared_counters.h"
#include "program/startup_options.h"
#include "window/source_settings.h"
#include "window/window_host.h"

SourceSettings& SharedSourceSettings();
LevelMeters& SharedLevelMeters();
LinkStats& SharedLinkStats();
std::atomic<bool>& SharedSendSound();

// The workers as the window's logic uses them.
WindowWorkers& ProcessWorkers();

// How the link's network threads hand a connection change or a command to the main thread.
struct LinkToWindow {
  std::function<void(bool connected, const std::string& peer)> state;
  std::function<void(const std::string& json)> command;
};

// Before the window exists: the options the workers read (test pattern, encoder choice, the
// announced name) and every callback between the objects. Nothing runs yet.
void WireWorkers(const StartupOptions& options, LinkToWindow toWindow);

// Listening, accepting and announcing; a failure shows in the link's status text.
void StartPhoneLink(const StartupOptions& options);

// The end of main, after the window's close: stops whatever still runs, in the order the
// threads depend on each other, and waits for every thread (each wait bounded). When a
// thread is still running it ends the process here with exitCode, without the static
// destructors that would destroy the objects under it; otherwise it returns and main
// returns as usual.
void EndWorkers(int exitCode);
