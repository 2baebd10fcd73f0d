// A WAV file of 32-bit IEEE float stereo sound at 48 kHz. The sizes in the header are
// written as 0 at first and fixed up by Finish, so that a file cut short still opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// The 58-byte header (RIFF, fmt of 18 bytes with format 3, fact, data) for frames frames.
std::vector<uint8_t> WavFloatStereoHeader(uint32_t frames);

class WavWriter {
 public:
  bool Open(const std::string& path);
  // frames x 8 bytes of little-endian float pairs, as an AudioBlock carries them.
  void Append(const uint8_t* samples, uint32_t frames);
  // Writes the final sizes; true when the file is complete.
  bool Finish();
  uint64_t frames() const { return frames_; }

 private:
  std::ofstream file_;
  uint64_t frames_ = 0;
};
