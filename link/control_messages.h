// The control messages: the Info text that describes this PC, the one command the PC sends
// ("toggleRecord"), and the dispatcher of everything the phone sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/display_info.h"
#include "base/text.h"

class LinkServer;

// Exactly {"cmd":"toggleRecord"}, 22 bytes.
constexpr char kToggleRecordCommand[] = "{\"cmd\":\"toggleRecord\"}";

// What Info describes, as one picture: the caller copies it from the window's settings under
// their lock, so that the list, the selected id and the pattern flag belong together.
struct InfoFields {
  std::vector<DisplayInfo> displays;
  int32_t displayId = 1;
  bool testPattern = false;
};

// The Info JSON, without white space.
std::string BuildInfo(const InfoFields& fields, const WideString& announcedName);

// Queues Info again (source or display list changed); nothing happens without a phone.
void SendInfo(LinkServer& server);
// Asks the phone to start its take, or to stop the running one.
void SendToggleRecord(LinkServer& server);

// One packet from the phone, on its reader thread: a ClockPing is answered ahead of all
// queued packets, a "keyframe" command goes to keyframeCallback, other commands to
// commandCallback whole; everything else is ignored.
void HandlePacket(LinkServer& server, uint8_t type, const uint8_t* payload, size_t length);
