#include "tools/receiver/receiver_session.h"

#include <algorithm>
#include <cstdio>

#include "link/json.h"
#include "link/packet.h"
#include "tools/receiver/annexb_writer.h"
#include "tools/receiver/payloads.h"

namespace {

std::string FormatTime(double seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

std::string Text(const std::vector<uint8_t>& payload) { return std::string(payload.begin(), payload.end()); }

}  // namespace

bool ReceiverSession::Fail(const std::string& reason) {
  if (error_.empty()) error_ = reason;
  if (out_.console) *out_.console << "error: " << reason << std::endl;
  return false;
}

bool ReceiverSession::OnPacket(uint8_t type, const std::vector<uint8_t>& payload, double now) {
  if (!error_.empty()) return false;
  if (intervalStart_ < 0) intervalStart_ = now;
  switch (static_cast<PacketType>(type)) {
    case PacketType::Info:
      ++totals_.infos;
      totals_.lastInfo = Text(payload);
      if (out_.console) *out_.console << "info: " << totals_.lastInfo << std::endl;
      return true;
    case PacketType::ClockReply: {
      ClockReplyPayload reply;
      if (!ParseClockReply(payload, reply)) return Fail("a ClockReply that is not 16 bytes");
      OnClockReply(payload, now);
      return true;
    }
    case PacketType::VideoConfig:
      return OnVideoConfig(payload);
    case PacketType::VideoFrame:
      return OnVideoFrame(payload, now);
    case PacketType::AudioBlock:
      return OnAudioBlock(payload, now);
    case PacketType::Command:
      OnCommand(payload, now);
      return true;
    case PacketType::ClockPing:
      break;  // only the phone sends pings
  }
  return Fail("unknown packet type " + std::to_string(type));
}

bool ReceiverSession::OnVideoConfig(const std::vector<uint8_t>& payload) {
  VideoConfigPayload config;
  if (!ParseVideoConfig(payload, config)) return Fail("a VideoConfig whose lengths do not add up");
  configSeen_ = true;
  ++totals_.configs;
  if (out_.timestamps) *out_.timestamps << "config " << config.width << ' ' << config.height << '\n';
  if (out_.take) out_.take->OnVideoConfig(config);
  // The parameter sets go into the stream together with the keyframe that follows, so that a
  // recording that ends between the two packets still ends on a whole picture.
  parameterSets_.clear();
  AppendStartCodeUnit(config.sps, config.spsSize, parameterSets_);
  AppendStartCodeUnit(config.pps, config.ppsSize, parameterSets_);
  return true;
}

bool ReceiverSession::OnVideoFrame(const std::vector<uint8_t>& payload, double now) {
  VideoFramePayload frame;
  if (!ParseVideoFrame(payload, frame)) return Fail("a VideoFrame shorter than 9 bytes or with a bad keyframe byte");
  if (!configSeen_) return Fail("a VideoFrame before the first VideoConfig");
  if (videoSeen_ && frame.timestamp < lastVideoTime_) {
    return Fail("video timestamps went backwards: " + FormatTime(frame.timestamp) + " after " +
                FormatTime(lastVideoTime_));
  }
  std::vector<uint8_t> annexB;
  if (!AppendAnnexB(frame.accessUnit, frame.accessUnitSize, annexB)) {
    return Fail("a VideoFrame whose NAL unit lengths run past its end");
  }
  videoSeen_ = true;
  lastVideoTime_ = frame.timestamp;
  ++totals_.frames;
  ++intervalFrames_;
  intervalVideoBytes_ += static_cast<int64_t>(payload.size());
  if (frame.keyframe) {
    ++totals_.keyframes;
    ++intervalKeyframes_;
  }
  if (out_.timestamps) {
    *out_.timestamps << "video " << FormatTime(frame.timestamp) << ' ' << (frame.keyframe ? 1 : 0) << ' '
                     << FormatTime(now) << ' ' << payload.size() << '\n';
  }
  if (out_.video) {
    annexB.insert(annexB.begin(), parameterSets_.begin(), parameterSets_.end());
    out_.video->write(reinterpret_cast<const char*>(annexB.data()), static_cast<std::streamsize>(annexB.size()));
  }
  parameterSets_.clear();
  if (out_.take) out_.take->OnPicture(frame);
  return true;
}

bool ReceiverSession::OnAudioBlock(const std::vector<uint8_t>& payload, double now) {
  AudioBlockPayload block;
  if (!ParseAudioBlock(payload, block)) return Fail("an AudioBlock whose size does not match its frame count");
  if (audioSeen_ && block.timestamp < lastAudioTime_) {
    return Fail("audio timestamps went backwards: " + FormatTime(block.timestamp) + " after " +
                FormatTime(lastAudioTime_));
  }
  if (audioSeen_ && block.timestamp - expectedAudioTime_ > kAudioGapSeconds) {
    ++totals_.audioGaps;
    ++intervalGaps_;
  }
  audioSeen_ = true;
  lastAudioTime_ = block.timestamp;
  expectedAudioTime_ = block.timestamp + static_cast<double>(block.frames) / kAudioSampleRate;
  ++totals_.audioBlocks;
  ++intervalAudioBlocks_;
  if (out_.timestamps) {
    *out_.timestamps << "audio " << FormatTime(block.timestamp) << ' ' << block.frames << ' ' << FormatTime(now)
                     << '\n';
  }
  if (out_.audio) out_.audio->Append(block.samples, block.frames);
  if (out_.take) out_.take->OnSound(block);
  return true;
}

void ReceiverSession::OnClockReply(const std::vector<uint8_t>& payload, double now) {
  ClockReplyPayload reply;
  ParseClockReply(payload, reply);
  ++totals_.clockReplies;
  totals_.lastRoundTrip = now - reply.phoneTime;
  totals_.lastOffset = reply.pcTime - (reply.phoneTime + now) / 2;
  if (out_.console) {
    char line[96];
    std::snprintf(line, sizeof line, "clock: round trip %.3f ms, offset %.3f ms", totals_.lastRoundTrip * 1000,
                  totals_.lastOffset * 1000);
    *out_.console << line << std::endl;
  }
}

void ReceiverSession::OnCommand(const std::vector<uint8_t>& payload, double now) {
  const std::string text = Text(payload);
  if (out_.console) *out_.console << "command: " << text << std::endl;
  std::string command;
  if (JsonGetString(text, "cmd", command) && command == "toggleRecord") {
    SendCommand(take_.Toggle(now));
  }
}

void ReceiverSession::OnSecond(double now) {
  if (const std::optional<std::string> status = take_.Tick(now)) SendCommand(*status);
  if (intervalStart_ < 0) intervalStart_ = now;
  const double elapsed = now - intervalStart_;
  if (out_.console) {
    char line[192];
    std::snprintf(line, sizeof line, "stats: frames %lld (keyframes %lld), %.1f kbit/s, audio blocks %lld, gaps %lld",
                  static_cast<long long>(intervalFrames_), static_cast<long long>(intervalKeyframes_),
                  elapsed > 0 ? static_cast<double>(intervalVideoBytes_) * 8 / 1000 / elapsed : 0.0,
                  static_cast<long long>(intervalAudioBlocks_), static_cast<long long>(intervalGaps_));
    *out_.console << line << std::endl;
  }
  intervalStart_ = now;
  intervalFrames_ = intervalKeyframes_ = intervalVideoBytes_ = intervalAudioBlocks_ = intervalGaps_ = 0;
}

// A ClockPing as this receiver sends it, 13 bytes:
//
//   0      1                  5                          13
//   +------+------------------+--------------------------+
//   | 2    | 8, u32 BE        | phoneTime, double BE     |
//   +------+------------------+--------------------------+
void StampClockPing(std::vector<uint8_t>& packet, double now) {
  if (packet.size() != kPacketHeaderSize + kClockPingSize ||
      packet[0] != static_cast<uint8_t>(PacketType::ClockPing)) {
    return;
  }
  std::vector<uint8_t> stamp;
  AppendF64BE(stamp, now);
  std::copy(stamp.begin(), stamp.end(), packet.begin() + kPacketHeaderSize);
}

void ReceiverSession::SendClockPing(double now) {
  std::vector<uint8_t> payload;
  AppendF64BE(payload, now);
  outgoing_.push_back(MakePacket(PacketType::ClockPing, payload));
}

void ReceiverSession::RequestKeyframe() { SendCommand("{\"cmd\":\"keyframe\"}"); }

void ReceiverSession::ChooseDisplay(uint32_t id) {
  SendCommand("{\"cmd\":\"display\",\"id\":" + std::to_string(id) + "}");
}

void ReceiverSession::SendCommand(const std::string& json) {
  outgoing_.push_back(MakePacket(PacketType::Command, reinterpret_cast<const uint8_t*>(json.data()), json.size()));
}

std::vector<std::vector<uint8_t>> ReceiverSession::TakeOutgoing() {
  std::vector<std::vector<uint8_t>> packets;
  packets.swap(outgoing_);
  return packets;
}
