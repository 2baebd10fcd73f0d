#include "window/stats_line.h"

#include <cstdio>

// A literal, so the compiler checks the arguments against it.
#define QV_STATS_FORMAT                                                                                              \
  "stats: phone=%d videoOut=%d sent=%lld skipped=%lld audioPackets=%lld target=%.1fMbit/s queueAge=%.3f encoder=%s " \
  "source=%s"

std::string FormatStatsLine(const StatsSnapshot& s) {
  // The counter of delivered access units is printed as an int, as the line always has been.
  const int phone = s.phoneConnected ? 1 : 0;
  const int videoOut = static_cast<int>(s.videoOut);
  const auto sent = static_cast<long long>(s.sent);
  const auto skipped = static_cast<long long>(s.skipped);
  const auto audio = static_cast<long long>(s.audioPackets);
  // The log keeps 1023 bytes of a message, so a longer line would be cut there anyway.
  char line[1024];
  const int written = std::snprintf(line, sizeof line, QV_STATS_FORMAT, phone, videoOut, sent, skipped, audio,
                                    s.targetBitRate / 1e6, s.queueAge, s.encoder.c_str(), s.source.c_str());
  if (written < 0) return std::string();
  return std::string(line);
}

std::string FormatSoundStatsLine(float left, float right, const std::string& soundStatus) {
  char line[64];
  const int written = std::snprintf(line, sizeof line, "stats: sound left=%.2f right=%.2f", left, right);
  if (written < 0) return std::string();
  std::string text(line);
  if (!soundStatus.empty()) text += " (" + soundStatus + ")";
  return text;
}
