// A PulseAudio server of the test's own: user mode, its own runtime folder and socket, null
// sinks only, so nothing reaches a real sound card and no other session's server is touched.
// The process's PULSE_SERVER points at it while it runs. Ended by its pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class PulseTestServer {
 public:
  // sinks: module-null-sink arguments, one per sink; the first becomes the default.
  explicit PulseTestServer(std::vector<std::string> sinks);
  ~PulseTestServer();

  // Starts the server and waits until it answers; false when it did not.
  bool Start();
  void Stop();
  // pactl with args against this server; true when it succeeded.
  bool Pactl(const std::vector<std::string>& args) const;
  // Plays seconds of a sine (48 kHz stereo float) into sink in the background; an empty
  // sink plays on the default one and follows it when it changes.
  bool PlayTone(const std::string& sink, double frequency, double amplitude, double seconds);
  void StopTone();

 private:
  std::string dir_;
  std::vector<std::string> sinks_;
  pid_t server_ = -1;
  pid_t player_ = -1;
};
