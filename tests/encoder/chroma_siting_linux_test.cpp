// Where a decoder puts the picture's chroma: the stream says nothing of it, so a decoder takes
// H.264's default (on the even column of each pair, midway between its rows). A one-pixel
// coloured line, converted as the program converts and encoded by libx264 as the program
// encodes, must keep its colour on its own column when ffmpeg decodes it with the siting the
// stream declares.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "encoder/encoder_adapter.h"
#include "encoder/encoder_rate.h"
#include "encoder/encoder_settings.h"
#include "video/convert/frame_convert.h"

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 64;
// One line at an odd column, one at an even one: box-filtered chroma (sited between the two
// columns of a pair) would put the odd line's colour a pixel to its left.
constexpr int kLines[] = {33, 70};

std::string OutputOf(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// ffmpeg's scaler position of the first chroma sample, in 1/256 of a luma sample, for the
// location ffprobe names; empty for one this test does not know.
std::string ChromaPosition(const std::string& location) {
  if (location == "left") return "in_h_chr_pos=0:in_v_chr_pos=128";
  if (location == "center") return "in_h_chr_pos=128:in_v_chr_pos=128";
  if (location == "topleft") return "in_h_chr_pos=0:in_v_chr_pos=0";
  return "";
}

TEST(ChromaSiting, AThinColouredLineKeepsItsColourOnItsColumnThroughLibx264AndFfmpeg) {
  if (std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  // Mid grey with the lines in a strong red, every row alike.
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4, 128);
  for (int y = 0; y < kHeight; ++y) {
    for (const int x : kLines) {
      uint8_t* p = &picture[(static_cast<size_t>(y) * kWidth + x) * 4];
      p[0] = 40;
      p[1] = 60;
      p[2] = 230;
    }
  }
  std::vector<uint8_t> nv12(Nv12FrameBytes(kWidth, kHeight));
  ConvertToNV12(picture.data(), kWidth * 4, kWidth, kHeight, nv12.data());

  std::unique_ptr<EncoderPlatform> platform = CreateEncoderPlatform();
  platform->ThreadBegin();
  std::unique_ptr<OpenedEncoder> encoder =
      platform->FindEncoder(kWidth, kHeight, false, {}, SteadyRate(encoder_settings::kCeilingBitRate));
  ASSERT_NE(encoder, nullptr);
  encoder->ForceKeyframe();
  ASSERT_EQ(encoder->ProcessInput(nv12.data(), nv12.size(), 0, 333333).kind, InputResult::Ok);
  std::vector<uint8_t> stream;
  std::vector<uint8_t> bytes;
  while (encoder->ProcessOutput(bytes).kind == OutputResult::Ok)
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  encoder->Close();
  platform->ThreadEnd();
  ASSERT_FALSE(stream.empty());

  char path[] = "/tmp/qv-siting-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  close(fd);
  const std::string file = path;

  std::string location =
      OutputOf("ffprobe -v error -select_streams v:0 -show_entries stream=chroma_location -of csv=p=0 " + file);
  while (!location.empty() && (location.back() == '\n' || location.back() == '\r')) location.pop_back();
  EXPECT_EQ(location, "left") << "the stream should leave the siting at H.264's default";
  const std::string position = ChromaPosition(location);
  ASSERT_FALSE(position.empty()) << location;
  const std::string rgb = OutputOf("ffmpeg -v error -i " + file + " -frames:v 1 -vf scale=" + position +
                                   ":flags=bilinear+full_chroma_int+accurate_rnd,format=rgb24 -f rawvideo -");
  unlink(path);
  ASSERT_EQ(rgb.size(), static_cast<size_t>(kWidth) * kHeight * 3);

  // The centroid of the line's redness (red above green, 0 on the grey) in a middle row.
  const auto* row = reinterpret_cast<const uint8_t*>(rgb.data()) + static_cast<size_t>(kHeight / 2) * kWidth * 3;
  for (const int column : kLines) {
    double weight = 0;
    double moment = 0;
    for (int x = column - 4; x <= column + 4; ++x) {
      const int redness = row[3 * x] - row[3 * x + 1];
      if (redness <= 0) continue;
      weight += redness;
      moment += redness * static_cast<double>(x);
    }
    ASSERT_GT(weight, 0) << column;
    EXPECT_NEAR(moment / weight, column, 0.25) << "line at column " << column;
  }
}

}  // namespace
