#include "link/control_messages.h"

#include <string_view>
#include <vector>

#include "base/clock.h"
#include "link/json.h"
#include "link/link_server.h"
#include "link/packet.h"

namespace {

constexpr std::string_view kKeyframeCommand = "keyframe";

// Ids are written as the unsigned value of their 32 bits.
std::string UnsignedText(int32_t value) { return std::to_string(static_cast<uint32_t>(value)); }

std::vector<uint8_t> TextPacket(PacketType type, std::string_view text) {
  return MakePacket(type, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

std::string BuildInfo(const InfoFields& settings, const WideString& announcedName) {
  std::string info = "{\"name\":\"";
  info += JsonEscape(ToUtf8(announcedName));
  info += "\",\"version\":1,\"displays\":[";
  bool first = true;
  for (const DisplayInfo& display : settings.displays) {
    if (!first) info += ',';
    first = false;
    info += "{\"id\":" + UnsignedText(display.id);
    info += ",\"name\":\"" + JsonEscape(display.name);
    info += "\",\"width\":" + std::to_string(display.width);
    info += ",\"height\":" + std::to_string(display.height) + "}";
  }
  info += "],\"activeDisplay\":";
  info += settings.testPattern ? std::string("0") : UnsignedText(settings.displayId);
  info += ",\"testPattern\":";
  info += settings.testPattern ? "true" : "false";
  info += '}';
  return info;
}

void SendInfo(LinkServer& server) {
  if (!server.infoProvider) return;
  server.EnqueueControl(TextPacket(PacketType::Info, server.infoProvider()), false);
}

void SendToggleRecord(LinkServer& server) {
  server.Enqueue(TextPacket(PacketType::Command, kToggleRecordCommand), false);
}

void HandlePacket(LinkServer& server, uint8_t type, const uint8_t* payload, size_t length) {
  if (type == static_cast<uint8_t>(PacketType::ClockPing)) {
    if (length < kClockPingSize) return;
    // ClockPing (type 2) in, ClockReply (type 3) out:
    //
    //   ping   0                     8
    //          +---------------------+- - - - - - - -+
    //          | phoneTime, double BE| ignored        |
    //          +---------------------+- - - - - - - -+
    //   reply  0                     8                      16
    //          +---------------------+----------------------+
    //          | phoneTime, as sent  | pcTime, double BE    |
    //          +---------------------+----------------------+
    // The phone's time goes back bit for bit, whatever double it holds.
    std::vector<uint8_t> reply(payload, payload + kClockPingSize);
    AppendF64BE(reply, MonotonicSeconds());
    server.EnqueueControl(MakePacket(PacketType::ClockReply, reply), true);
    return;
  }
  if (type == static_cast<uint8_t>(PacketType::Command)) {
    const std::string text(reinterpret_cast<const char*>(payload), length);
    std::string command;
    if (!JsonGetString(text, "cmd", command)) return;
    if (command == kKeyframeCommand) {
      if (server.keyframeCallback) server.keyframeCallback();
    } else if (server.commandCallback) {
      server.commandCallback(text);
    }
  }
  // Every other type has been read whole, so the stream stays in step.
}
