#include "encoder/avcodec_refusal_linux.h"

#include "base/log.h"

namespace {

thread_local LibavMessageHold* t_hold = nullptr;

struct KnownCause {
  const char* encoder;
  const char* fragment;  // a part of one of libavcodec's messages
  const char* cause;
};

// The first match in this order wins: a missing library comes before what follows from it.
constexpr KnownCause kKnownCauses[] = {
    {"h264_nvenc", "libcuda.so", "no NVIDIA driver"},
    {"h264_nvenc", "libnvidia-encode.so", "the NVIDIA driver has no video encoder library"},
    {"h264_nvenc", "CUDA_ERROR_NO_DEVICE", "no NVIDIA GPU"},
    {"h264_nvenc", "No capable devices found", "no NVIDIA GPU that encodes H.264"},
    {"h264_nvenc", "Driver does not support the required nvenc API version", "the NVIDIA driver is too old"},
    {"h264_qsv", "MFX session", "no Intel GPU or media driver"},
};

}  // namespace

LibavMessageHold::LibavMessageHold() : outer_(t_hold) { t_hold = this; }

LibavMessageHold::~LibavMessageHold() { t_hold = outer_; }

void LibavMessageHold::LogKept() {
  for (const std::string& line : messages_) Log("encoder: libavcodec: %s", line.c_str());
  messages_.clear();
}

bool HoldLibavMessage(const std::string& line) {
  if (t_hold == nullptr) return false;
  t_hold->messages_.push_back(line);
  return true;
}

std::string UnavailableCause(const std::string& encoderName, const std::vector<std::string>& messages) {
  for (const KnownCause& known : kKnownCauses) {
    if (encoderName != known.encoder) continue;
    for (const std::string& line : messages) {
      if (line.find(known.fragment) != std::string::npos) return known.cause;
    }
  }
  return {};
}
