#include "tests/encoder/test_h264_mft/pcm_h264_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pcm_h264 {
namespace {

constexpr int32_t kMbSize = 16;
constexpr int32_t kChromaMbSize = 8;
constexpr size_t kMbSamples = 16 * 16 + 2 * 8 * 8;
// mb_type 25 (I_PCM) as ue(v) is the nine bits 0000 1101 0; once the slice data is byte
// aligned, the bits and the pcm_alignment_zero_bits after them are exactly these two bytes.
constexpr uint8_t kAlignedPcmMbType[2] = {0x0D, 0x00};
constexpr uint32_t kPcmMbType = 25;
constexpr uint32_t kSliceTypeAllI = 7;  // every slice of the picture is I
constexpr uint32_t kLog2MaxFrameNum = 4;
constexpr uint32_t kMaxFrameNum = 1u << kLog2MaxFrameNum;
constexpr uint8_t kNalSps = 0x67;       // nal_ref_idc 3, type 7
constexpr uint8_t kNalPps = 0x68;       // nal_ref_idc 3, type 8
constexpr uint8_t kNalIdrSlice = 0x65;  // nal_ref_idc 3, type 5
constexpr uint8_t kNalSlice = 0x61;     // nal_ref_idc 3, type 1
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr size_t kSliceHeaderBound = 32;
constexpr size_t kNalOverhead = sizeof kStartCode + 1;

struct LevelLimit {
  uint8_t level;
  int32_t maxFrameMbs;
};
constexpr LevelLimit kLevels[] = {{10, 99},   {11, 396},  {21, 792},  {22, 1620},  {31, 3600},
                                  {32, 5120}, {40, 8192}, {42, 8704}, {50, 22080}, {51, 36864}};

// Header syntax, written as bits MSB first into a small buffer.
class BitWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1u);
  }
  void Bit(uint32_t bit) {
    current_ = static_cast<uint8_t>((current_ << 1) | bit);
    if (++used_ == 8) Flush();
  }
  void Ue(uint32_t value) {
    const uint32_t coded = value + 1;
    int length = 0;
    while ((coded >> length) > 1) ++length;
    Bits(0, length);
    Bits(coded, length + 1);
  }
  void Se(int32_t value) { Ue(value > 0 ? static_cast<uint32_t>(2 * value - 1) : static_cast<uint32_t>(-2 * value)); }
  void AlignZero() {
    while (used_ != 0) Bit(0);
  }
  void TrailingBits() {
    Bit(1);
    AlignZero();
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  void Clear() {
    bytes_.clear();
    current_ = 0;
    used_ = 0;
  }

 private:
  void Flush() {
    bytes_.push_back(current_);
    current_ = 0;
    used_ = 0;
  }
  std::vector<uint8_t> bytes_;
  uint8_t current_ = 0;
  int used_ = 0;
};

// Writes RBSP bytes as NAL payload: a 0x03 goes in wherever two zero bytes would be followed
// by a byte of 0 to 3, so that no start code appears inside the unit.
class Escaper {
 public:
  explicit Escaper(uint8_t* out) : out_(out), begin_(out) {}
  void Raw(const uint8_t* p, size_t n) {
    std::memcpy(out_, p, n);
    out_ += n;
    zeros_ = 0;
  }
  void Put(uint8_t b) {
    if (zeros_ >= 2 && b <= 3) {
      *out_++ = 3;
      zeros_ = 0;
    }
    *out_++ = b;
    zeros_ = b == 0 ? zeros_ + 1 : 0;
  }
  // Runs without a zero byte need no escaping and are copied whole.
  void PutRun(const uint8_t* p, size_t n) {
    while (n > 0) {
      if (zeros_ != 0) {
        Put(*p++);
        --n;
        continue;
      }
      const void* zero = std::memchr(p, 0, n);
      const size_t run = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) : n;
      std::memcpy(out_, p, run);
      out_ += run;
      p += run;
      n -= run;
      if (n > 0) {
        Put(*p++);
        --n;
      }
    }
  }
  size_t Written() const { return static_cast<size_t>(out_ - begin_); }

 private:
  uint8_t* out_;
  uint8_t* begin_;
  int zeros_ = 0;
};

void AppendNal(std::vector<uint8_t>& out, uint8_t header, const std::vector<uint8_t>& rbsp) {
  const size_t at = out.size();
  out.resize(at + kNalOverhead + rbsp.size() * 3 / 2 + 1);
  Escaper escaper(out.data() + at);
  escaper.Raw(kStartCode, sizeof kStartCode);
  escaper.Raw(&header, 1);
  for (uint8_t b : rbsp) escaper.Put(b);
  out.resize(at + escaper.Written());
}

}  // namespace

uint8_t LevelForPicture(int32_t widthMbs, int32_t heightMbs) {
  const int64_t frameMbs = static_cast<int64_t>(widthMbs) * heightMbs;
  for (const LevelLimit& limit : kLevels) {
    // Each side is limited too: at most sqrt(8 x MaxFS) macroblocks.
    const int64_t sideLimit = 8 * static_cast<int64_t>(limit.maxFrameMbs);
    if (frameMbs <= limit.maxFrameMbs && static_cast<int64_t>(widthMbs) * widthMbs <= sideLimit &&
        static_cast<int64_t>(heightMbs) * heightMbs <= sideLimit) {
      return limit.level;
    }
  }
  return 0;
}

bool PcmH264Writer::Configure(int32_t width, int32_t height, uint8_t profile) {
  if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) return false;
  if (profile != kProfileBaseline && profile != kProfileMain && profile != kProfileHigh) return false;
  const int32_t widthMbs = (width + kMbSize - 1) / kMbSize;
  const int32_t heightMbs = (height + kMbSize - 1) / kMbSize;
  const uint8_t level = LevelForPicture(widthMbs, heightMbs);
  if (level == 0) return false;

  BitWriter bits;
  bits.Bits(profile, 8);
  // Baseline as Constrained Baseline (set0 and set1): the stream uses nothing that Main or
  // High lack, and every decoder takes it. Main says it obeys Main (set1).
  const uint32_t constraints = profile == kProfileBaseline ? 0xC0 : (profile == kProfileMain ? 0x40 : 0x00);
  bits.Bits(constraints, 8);
  bits.Bits(level, 8);
  bits.Ue(0);  // seq_parameter_set_id
  if (profile == kProfileHigh) {
    bits.Ue(1);   // chroma_format_idc 4:2:0
    bits.Ue(0);   // bit_depth_luma_minus8
    bits.Ue(0);   // bit_depth_chroma_minus8
    bits.Bit(0);  // qpprime_y_zero_transform_bypass_flag
    bits.Bit(0);  // seq_scaling_matrix_present_flag
  }
  bits.Ue(kLog2MaxFrameNum - 4);
  bits.Ue(2);   // pic_order_cnt_type 2: output order is decoding order, no POC in slices
  bits.Ue(1);   // max_num_ref_frames
  bits.Bit(0);  // gaps_in_frame_num_value_allowed_flag
  bits.Ue(static_cast<uint32_t>(widthMbs - 1));
  bits.Ue(static_cast<uint32_t>(heightMbs - 1));
  bits.Bit(1);  // frame_mbs_only_flag
  bits.Bit(1);  // direct_8x8_inference_flag
  // Sizes off the macroblock grid are coded padded and cropped back; 4:2:0 crops in pairs.
  const uint32_t cropRight = static_cast<uint32_t>(widthMbs * kMbSize - width) / 2;
  const uint32_t cropBottom = static_cast<uint32_t>(heightMbs * kMbSize - height) / 2;
  const bool crop = cropRight != 0 || cropBottom != 0;
  bits.Bit(crop ? 1 : 0);
  if (crop) {
    bits.Ue(0);
    bits.Ue(cropRight);
    bits.Ue(0);
    bits.Ue(cropBottom);
  }
  bits.Bit(0);  // vui_parameters_present_flag
  bits.TrailingBits();
  std::vector<uint8_t> header;
  AppendNal(header, kNalSps, bits.Bytes());

  bits.Clear();
  bits.Ue(0);       // pic_parameter_set_id
  bits.Ue(0);       // seq_parameter_set_id
  bits.Bit(0);      // entropy_coding_mode_flag: CAVLC
  bits.Bit(0);      // bottom_field_pic_order_in_frame_present_flag
  bits.Ue(0);       // num_slice_groups_minus1
  bits.Ue(0);       // num_ref_idx_l0_default_active_minus1
  bits.Ue(0);       // num_ref_idx_l1_default_active_minus1
  bits.Bit(0);      // weighted_pred_flag
  bits.Bits(0, 2);  // weighted_bipred_idc
  bits.Se(0);       // pic_init_qp_minus26
  bits.Se(0);       // pic_init_qs_minus26
  bits.Se(0);       // chroma_qp_index_offset
  bits.Bit(1);      // deblocking_filter_control_present_flag: slices turn the filter off
  bits.Bit(0);      // constrained_intra_pred_flag
  bits.Bit(0);      // redundant_pic_cnt_present_flag
  bits.TrailingBits();
  AppendNal(header, kNalPps, bits.Bytes());

  width_ = width;
  height_ = height;
  profile_ = profile;
  widthMbs_ = widthMbs;
  heightMbs_ = heightMbs;
  frameNum_ = 0;
  idrPicId_ = 0;
  sequenceHeader_ = std::move(header);
  return true;
}

size_t PcmH264Writer::FrameBytes() const {
  return static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3 / 2;
}

size_t PcmH264Writer::MaxPictureBytes() const {
  const size_t macroblocks = static_cast<size_t>(widthMbs_) * static_cast<size_t>(heightMbs_);
  const size_t sliceRbsp = kSliceHeaderBound + macroblocks * (sizeof kAlignedPcmMbType + kMbSamples) + 1;
  // Escaping adds at most one byte for every two.
  return sequenceHeader_.size() + kNalOverhead + sliceRbsp * 3 / 2 + 1;
}

size_t PcmH264Writer::WritePicture(const uint8_t* nv12, bool idr, uint8_t* out) {
  size_t written = 0;
  if (idr) {
    std::memcpy(out, sequenceHeader_.data(), sequenceHeader_.size());
    written = sequenceHeader_.size();
    frameNum_ = 0;
  }
  Escaper escaper(out + written);
  escaper.Raw(kStartCode, sizeof kStartCode);
  const uint8_t nalHeader = idr ? kNalIdrSlice : kNalSlice;
  escaper.Raw(&nalHeader, 1);

  BitWriter bits;
  bits.Ue(0);  // first_mb_in_slice
  bits.Ue(kSliceTypeAllI);
  bits.Ue(0);  // pic_parameter_set_id
  bits.Bits(frameNum_, static_cast<int>(kLog2MaxFrameNum));
  if (idr) {
    // Neighbouring IDR pictures must differ in idr_pic_id.
    bits.Ue(idrPicId_);
    idrPicId_ ^= 1u;
    bits.Bit(0);  // no_output_of_prior_pics_flag
    bits.Bit(0);  // long_term_reference_flag
  } else {
    bits.Bit(0);  // adaptive_ref_pic_marking_mode_flag: sliding window
  }
  bits.Se(0);  // slice_qp_delta
  bits.Ue(1);  // disable_deblocking_filter_idc: PCM needs none
  bits.Ue(kPcmMbType);
  bits.AlignZero();
  for (uint8_t b : bits.Bytes()) escaper.Put(b);
  frameNum_ = (frameNum_ + 1) % kMaxFrameNum;

  const size_t w = static_cast<size_t>(width_);
  const uint8_t* lumaPlane = nv12;
  const uint8_t* chromaPlane = nv12 + w * static_cast<size_t>(height_);
  const int32_t chromaHeight = height_ / 2;
  const int32_t chromaWidth = width_ / 2;
  uint8_t row[kMbSize];
  uint8_t chroma[2][kChromaMbSize * kChromaMbSize];
  for (int32_t my = 0; my < heightMbs_; ++my) {
    for (int32_t mx = 0; mx < widthMbs_; ++mx) {
      if (mx != 0 || my != 0) escaper.PutRun(kAlignedPcmMbType, sizeof kAlignedPcmMbType);
      // Macroblocks past the right or bottom edge repeat the last column and row; the
      // cropping window hides them.
      const int32_t x0 = mx * kMbSize;
      const bool inside = x0 + kMbSize <= width_;
      for (int32_t r = 0; r < kMbSize; ++r) {
        const int32_t y = std::min(my * kMbSize + r, height_ - 1);
        const uint8_t* src = lumaPlane + static_cast<size_t>(y) * w;
        if (inside) {
          escaper.PutRun(src + x0, kMbSize);
        } else {
          for (int32_t c = 0; c < kMbSize; ++c) row[c] = src[std::min(x0 + c, width_ - 1)];
          escaper.PutRun(row, kMbSize);
        }
      }
      const int32_t cx0 = mx * kChromaMbSize;
      for (int32_t r = 0; r < kChromaMbSize; ++r) {
        const int32_t y = std::min(my * kChromaMbSize + r, chromaHeight - 1);
        const uint8_t* src = chromaPlane + static_cast<size_t>(y) * w;
        for (int32_t c = 0; c < kChromaMbSize; ++c) {
          const size_t x = static_cast<size_t>(std::min(cx0 + c, chromaWidth - 1));
          chroma[0][r * kChromaMbSize + c] = src[2 * x];
          chroma[1][r * kChromaMbSize + c] = src[2 * x + 1];
        }
      }
      escaper.PutRun(chroma[0], sizeof chroma[0]);
      escaper.PutRun(chroma[1], sizeof chroma[1]);
    }
  }
  // rbsp_slice_trailing_bits: after the aligned samples, the stop bit fills a byte.
  escaper.Put(0x80);
  return written + escaper.Written();
}

}  // namespace pcm_h264
