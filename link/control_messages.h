// The control messages: the Info text that describes this PC, the one command the PC sends
// ("toggleRecord"), and the dispatcher of everything the phone sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/shared_state.h"
#include "app/text.h"

class LinkServer;

// Exactly {"cmd":"toggleRecord"}, 22 bytes.
constexpr char kToggleRecordCommand[] = "{\"cmd\":\"toggleRecord\"}";

// The Info JSON, without white space. Holds settings.lock for the whole build so that the
// list, the selected id and the pattern flag are one picture. Wired as the server's
// infoProvider with the server's announcedName.
std::string BuildInfo(SourceSettings& settings, const WideString& announcedName);

// Queues Info again (source or display list changed); nothing happens without a phone.
void SendInfo(LinkServer& server);
// Asks the phone to start its take, or to stop the running one.
void SendToggleRecord(LinkServer& server);

// One packet from the phone, on its reader thread: a ClockPing is answered ahead of all
// queued packets, a "keyframe" command goes to keyframeCallback, other commands to
// commandCallback whole; everything else is ignored.
void HandlePacket(LinkServer& server, uint8_t type, const uint8_t* payload, size_t length);
