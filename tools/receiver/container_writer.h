// The take file's container: one H.264 picture track and one 48 kHz stereo float sound
// track, each packet at its own time, in a file that players read. Where each picture and
// each stretch of sound lies on the take's timeline is the TakeRecorder's business; a writer
// only stores what it is handed. Linux writes through libavformat; the Windows build of the
// receiver has no container library and says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The picture track as the first VideoConfig of the take describes it.
struct PictureTrack {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> sps;  // NAL units without start code or length prefix
  std::vector<uint8_t> pps;
};

class ContainerWriter {
 public:
  virtual ~ContainerWriter() = default;
  // Opens the file for writing before any media has come, so that a path that cannot be
  // written is said at once. The container follows the extension (ContainerForPath).
  virtual bool Create(const std::string& path) = 0;
  // Writes the header: the picture track when picture is set, and the sound track.
  virtual bool Begin(const PictureTrack* picture) = 0;
  // One access unit as the link carries it (NAL units behind 32-bit big-endian lengths),
  // shown from timeUs for durationUs microseconds of the take.
  virtual bool WritePicture(int64_t timeUs, int64_t durationUs, bool keyframe, const uint8_t* data, size_t size) = 0;
  // frames stereo frames of little-endian float pairs; the first is frame firstFrame of the
  // sound track (48,000 frames a second from the take's start).
  virtual bool WriteSound(int64_t firstFrame, const uint8_t* samples, uint32_t frames) = 0;
  // Writes what the container keeps at its end and closes the file; true when all of it was
  // written. Without Begin the file is left empty.
  virtual bool Finish() = 0;
  // The first failure, in words, with the library's own message.
  virtual const std::string& Error() const = 0;
};

enum class ContainerKind { kNone, kMatroska, kQuickTime };

// .mkv (Matroska) or .mov (QuickTime), by the path's extension in any case; kNone otherwise.
ContainerKind ContainerForPath(const std::string& path);

std::unique_ptr<ContainerWriter> CreateContainerWriter();
