// The once-a-second stats line of "--stats".
#pragma once

#include <cstdint>
#include <string>

struct StatsSnapshot {
  bool phoneConnected = false;
  int64_t videoOut = 0;  // access units the encoder delivered
  int64_t sent = 0;
  int64_t skipped = 0;
  int64_t audioPackets = 0;
  uint32_t targetBitRate = 0;  // bits per second: the picture's, as the link allows it
  double queueAge = 0.0;       // seconds (LinkLoad)
  std::string encoder;         // UTF-8
  std::string source;          // UTF-8
};

std::string FormatStatsLine(const StatsSnapshot& stats);

// The terminal's stand-in for the window's meters and sound status line (Linux front-end):
// "stats: sound left=L right=R", then the status text when there is one. Levels 0 to 1.
std::string FormatSoundStatsLine(float left, float right, const std::string& soundStatus);
