// The phone's side of one link session, without sockets: checks every packet from the PC
// against the rules of the link, writes the video, sound and timestamp files, answers
// toggleRecord like the phone, and keeps the clock and stream statistics.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/receiver/take_recorder.h"
#include "tools/receiver/take_simulator.h"
#include "tools/receiver/wav_writer.h"

struct ReceiverOutputs {
  std::ostream* console = nullptr;  // Info, commands, clock and stats lines
  std::ostream* video = nullptr;    // Annex B .h264
  WavWriter* audio = nullptr;
  std::ostream* timestamps = nullptr;  // "video TS KEY", "config W H", "audio TS FRAMES"
  TakeRecorder* take = nullptr;        // picture and sound at their times, in one file
};

struct ReceiverTotals {
  int64_t infos = 0;
  int64_t configs = 0;
  int64_t frames = 0;
  int64_t keyframes = 0;
  int64_t audioBlocks = 0;
  int64_t audioGaps = 0;
  int64_t clockReplies = 0;
  double lastRoundTrip = 0;  // seconds
  double lastOffset = 0;     // PC clock minus the phone's, seconds
  std::string lastInfo;
};

// Writes now into a queued ClockPing packet's phoneTime; other packets are left alone.
void StampClockPing(std::vector<uint8_t>& packet, double now);

class ReceiverSession {
 public:
  // A block that starts later than this after the previous one ends is a gap.
  static constexpr double kAudioGapSeconds = 0.005;

  explicit ReceiverSession(ReceiverOutputs outputs) : out_(outputs) {}

  // One packet from the PC, received at now (MonotonicSeconds). False once the stream broke
  // a rule of the link; Error() says which.
  bool OnPacket(uint8_t type, const std::vector<uint8_t>& payload, double now);
  // Once a second: the stats line and the take's status while it runs.
  void OnSecond(double now);
  // Queues a ClockPing stamped now; the sender stamps it again as it leaves.
  void SendClockPing(double now);
  void RequestKeyframe();
  void ChooseDisplay(uint32_t id);

  // The packets to send to the PC, in order, taken out of the session.
  std::vector<std::vector<uint8_t>> TakeOutgoing();
  const std::string& Error() const { return error_; }
  const ReceiverTotals& totals() const { return totals_; }
  bool recording() const { return take_.recording(); }

 private:
  bool Fail(const std::string& reason);
  bool OnVideoConfig(const std::vector<uint8_t>& payload);
  bool OnVideoFrame(const std::vector<uint8_t>& payload, double now);
  bool OnAudioBlock(const std::vector<uint8_t>& payload, double now);
  void OnClockReply(const std::vector<uint8_t>& payload, double now);
  void OnCommand(const std::vector<uint8_t>& payload, double now);
  void SendCommand(const std::string& json);

  ReceiverOutputs out_;
  TakeSimulator take_;
  ReceiverTotals totals_;
  std::string error_;
  std::vector<std::vector<uint8_t>> outgoing_;

  bool configSeen_ = false;
  std::vector<uint8_t> parameterSets_;  // of the last VideoConfig, until its keyframe is written
  bool videoSeen_ = false;
  double lastVideoTime_ = 0;
  bool audioSeen_ = false;
  double lastAudioTime_ = 0;
  double expectedAudioTime_ = 0;

  // Since the last stats line.
  double intervalStart_ = -1;
  int64_t intervalFrames_ = 0;
  int64_t intervalKeyframes_ = 0;
  int64_t intervalVideoBytes_ = 0;
  int64_t intervalAudioBlocks_ = 0;
  int64_t intervalGaps_ = 0;
};
