// Why a libavcodec encoder would not open, in this program's words. libavcodec explains a
// missing GPU or driver in lines about libraries and sessions ("Cannot load libcuda.so.1"),
// once per attempt and for every candidate tried; the search holds those lines back and logs
// one line of its own per refused candidate. Only the encoder that opens has libavcodec's
// lines logged.
#pragma once

#include <string>
#include <vector>

// While one exists on a thread, libavcodec's messages from that thread are kept in it
// instead of being logged. Holds nest: the newest one on the thread takes the messages.
class LibavMessageHold {
 public:
  LibavMessageHold();
  ~LibavMessageHold();
  LibavMessageHold(const LibavMessageHold&) = delete;
  LibavMessageHold& operator=(const LibavMessageHold&) = delete;

  const std::vector<std::string>& Messages() const { return messages_; }
  // Logs every kept message as "encoder: libavcodec: ..." and forgets them.
  void LogKept();

 private:
  friend bool HoldLibavMessage(const std::string& line);
  std::vector<std::string> messages_;
  LibavMessageHold* outer_;
};

// Keeps line in this thread's hold; false when no hold exists (the caller then logs it).
bool HoldLibavMessage(const std::string& line);

// The cause of a refusal for "encoder: NAME unavailable (CAUSE)" when libavcodec's messages
// name one (no GPU, no driver); empty when they do not, which leaves the format as the
// reason. Matched on fragments that libavcodec's messages have carried across releases.
std::string UnavailableCause(const std::string& encoderName, const std::vector<std::string>& messages);
