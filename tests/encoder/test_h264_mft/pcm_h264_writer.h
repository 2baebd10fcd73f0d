// A lossless H.264 writer for tests: NV12 pictures in, an Annex B stream out in which every
// macroblock is I_PCM, so any decoder gives back exactly the samples that went in. No
// prediction, no transform, no entropy coding worth the name: the stream is about 1.5 bytes
// a pixel, which is what makes it fast (byte copying plus emulation prevention).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcm_h264 {

constexpr uint8_t kProfileBaseline = 66;  // written as Constrained Baseline
constexpr uint8_t kProfileMain = 77;
constexpr uint8_t kProfileHigh = 100;

class PcmH264Writer {
 public:
  // False (and nothing changed) for a size the stream cannot carry exactly: zero, odd (4:2:0
  // crops in steps of two), or beyond the largest level; or a profile other than the three.
  bool Configure(int32_t width, int32_t height, uint8_t profile);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  uint8_t Profile() const { return profile_; }
  // The NV12 bytes of one input picture.
  size_t FrameBytes() const;
  // An upper bound of what WritePicture writes, emulation prevention included.
  size_t MaxPictureBytes() const;
  // SPS and PPS, each behind a 4-byte start code.
  const std::vector<uint8_t>& SequenceHeader() const { return sequenceHeader_; }

  // Writes one picture from nv12 (FrameBytes(), no padding) into out, which holds at least
  // MaxPictureBytes(); returns the bytes written. An IDR picture starts with the sequence
  // header and restarts the frame numbering; the others are I pictures that refer to nothing.
  size_t WritePicture(const uint8_t* nv12, bool idr, uint8_t* out);

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint8_t profile_ = 0;
  int32_t widthMbs_ = 0;
  int32_t heightMbs_ = 0;
  uint32_t frameNum_ = 0;
  uint32_t idrPicId_ = 0;
  std::vector<uint8_t> sequenceHeader_;
};

// level_idc for a picture of this many macroblocks across and down: the lowest level whose
// frame size limits hold it (bit rate limits cannot hold PCM and are not looked at); 0 when
// none does.
uint8_t LevelForPicture(int32_t widthMbs, int32_t heightMbs);

}  // namespace pcm_h264
