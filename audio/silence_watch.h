// Whether the captured sound has stayed silent for long. Loopback capture hears only what the
// system's mixer plays: sound that a DAW sends through ASIO or a stream in exclusive mode
// never reaches it, and the capture then delivers silence that looks like a working capture.
// Fed by the capture thread with the loudest sample of each pass; written once for every
// system, over the capture thread's own clock.
#pragma once

// -60 dBFS, the bottom of the window's level meters: anything quieter counts as silence.
constexpr float kSilencePeak = 0.001f;
constexpr double kLongSilenceSeconds = 30.0;

class SilenceWatch {
 public:
  // Capture (re)starts at now: silence counts from here, and nothing is long yet.
  void Reset(double now);
  // peak: the largest absolute sample since the last call, 0 when nothing came. True when
  // Long() changed with this call.
  bool Observe(double now, float peak);
  // Nothing above kSilencePeak for more than kLongSilenceSeconds.
  bool Long() const { return long_; }

 private:
  double lastSound_ = 0.0;
  bool long_ = false;
};
