// Which file a run logs to: "--log" when it can be written, else the default, so that a
// mistyped path never leaves a run without its log.
#pragma once

#include <string>

#include "base/text.h"

// Instances 1 to this many each get a log of their own (link.log, link-2.log, ...); any more
// started with "--allow-second" share the last one's rather than be refused.
constexpr int kMostInstances = 9;

// The default log's file name: link.log for the one instance, link-N.log for the Nth
// started beside it with "--allow-second" (each start empties its own log, never another's).
WideString InstanceLogName(int instance);

// Opens the log (LogOpen) on given, when there is one and it can be written, else on
// defaultPath (when not empty). used: the path opened, empty when none could be. Returns what
// the user must be told (UTF-8, "log: ..."), empty when nothing went wrong.
std::string OpenRunLog(const WideString* given, const WideString& defaultPath, WideString& used);
