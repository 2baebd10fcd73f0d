// Packets of each capture format become 48 kHz stereo float blocks with the right times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/capture_period.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Block {
  double time;
  std::vector<float> samples;
};

struct Collector {
  std::vector<Block> blocks;
  SampleBlockHandler Handler() {
    return [this](double time, uint32_t frames, const float* samples) {
      blocks.push_back(Block{time, std::vector<float>(samples, samples + frames * 2)});
    };
  }
  std::vector<float> All() const {
    std::vector<float> all;
    for (const Block& b : blocks) all.insert(all.end(), b.samples.begin(), b.samples.end());
    return all;
  }
};

// Writes value (nominally -1..1) as one sample of kind, little-endian.
void PutSample(std::vector<uint8_t>& bytes, SampleKind kind, double value) {
  switch (kind) {
    case SampleKind::Float: {
      const float f = static_cast<float>(value);
      uint8_t b[4];
      std::memcpy(b, &f, 4);
      bytes.insert(bytes.end(), b, b + 4);
      break;
    }
    case SampleKind::Int16: {
      const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lround(value * 32767.0)));
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
      break;
    }
    case SampleKind::Int24: {
      const auto v = static_cast<uint32_t>(static_cast<int32_t>(std::lround(value * 8388607.0)));
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
      bytes.push_back(static_cast<uint8_t>(v >> 16));
      break;
    }
    case SampleKind::Int32: {
      const auto v = static_cast<uint32_t>(static_cast<int32_t>(std::llround(value * 2147483647.0)));
      for (int s = 0; s < 32; s += 8) bytes.push_back(static_cast<uint8_t>(v >> s));
      break;
    }
  }
}

// Channel c of frame i of the test signal: a distinct tone per channel, so that taking the
// wrong channel shows.
double Signal(int c, double t) { return 0.5 * std::sin(2 * kPi * (440.0 + 220.0 * c) * t); }

CapturedPacket MakePacket(const CaptureFormat& f, std::vector<uint8_t>& bytes, uint32_t firstFrame, uint32_t frames) {
  bytes.clear();
  for (uint32_t i = firstFrame; i < firstFrame + frames; ++i) {
    for (uint32_t c = 0; c < f.channels; ++c)
      PutSample(bytes, f.kind, Signal(static_cast<int>(c), double(i) / f.rate));
  }
  CapturedPacket p;
  p.data = bytes.data();
  p.frames = frames;
  return p;
}

struct FormatCase {
  const char* name;
  CaptureFormat format;
  double tolerance;  // of the sample type and, where resampled, of linear interpolation
};

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

// Each format's first two channels (mono: its only one, twice) arrive at 48 kHz, in time.
TEST_P(FormatTable, DeliversTheFirstTwoChannelsAt48k) {
  const FormatCase& fc = GetParam();
  const CaptureFormat& f = fc.format;
  CapturePeriod period;
  period.Reset(f);
  Collector out;
  std::vector<uint8_t> bytes;
  const uint32_t packetFrames = f.rate / 100;  // 10 ms packets
  const double start = 500.0;
  for (uint32_t k = 0; k < 20; ++k) {
    CapturedPacket p = MakePacket(f, bytes, k * packetFrames, packetFrames);
    p.hasPosition = true;
    p.position = start + double(k * packetFrames) / f.rate;
    period.Take(p, 0.0);
    period.Deliver(out.Handler());
  }
  ASSERT_FALSE(out.blocks.empty());
  size_t frames = 0;
  for (const Block& b : out.blocks) {
    for (size_t j = 0; j < b.samples.size() / 2; ++j) {
      const double t = b.time + double(j) / 48000.0 - start;
      if (t < 0) {
        // The resampler's first frame interpolates from the silence before the period.
        continue;
      }
      const double left = Signal(0, t);
      const double right = f.channels > 1 ? Signal(1, t) : left;
      ASSERT_NEAR(b.samples[2 * j], left, fc.tolerance) << "frame " << frames + j;
      ASSERT_NEAR(b.samples[2 * j + 1], right, fc.tolerance) << "frame " << frames + j;
    }
    frames += b.samples.size() / 2;
  }
  // 200 ms of input, whatever its rate, is 9600 frames at 48 kHz (give or take the one
  // frame the interpolation holds back).
  EXPECT_NEAR(static_cast<double>(frames), 9600.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTable,
    ::testing::Values(FormatCase{"float48kAutoConverted", {true, 48000, 2, 4, SampleKind::Float}, 1e-7},
                      FormatCase{"int16Mono44k", {false, 44100, 1, 2, SampleKind::Int16}, 2e-3},
                      FormatCase{"int24SixChannels96k", {false, 96000, 6, 3, SampleKind::Int24}, 1e-3},
                      FormatCase{"int32Stereo48k", {false, 48000, 2, 4, SampleKind::Int32}, 1e-6},
                      FormatCase{"floatStereo44k", {false, 44100, 2, 4, SampleKind::Float}, 2e-3}),
    [](const ::testing::TestParamInfo<FormatCase>& c) { return std::string(c.param.name); });

// Full-scale and negative values convert exactly as the sample types define them.
TEST(SampleConversion, ExtremesOfEachIntegerType) {
  struct Case {
    SampleKind kind;
    uint32_t bytesPerSample;
    std::vector<uint8_t> frame;  // left, right
    float left, right;
  };
  const Case cases[] = {
      {SampleKind::Int16, 2, {0x00, 0x80, 0xff, 0x7f}, -1.0f, 32767.0f / 32768.0f},
      {SampleKind::Int24, 3, {0x00, 0x00, 0x80, 0x00, 0x00, 0x40}, -1.0f, 0.5f},
      {SampleKind::Int32,
       4,
       {0x00, 0x00, 0x00, 0x80, 0xff, 0xff, 0xff, 0xff},
       -1.0f,
       static_cast<float>(-1.0 / 2147483648.0)},
  };
  for (const Case& c : cases) {
    CapturePeriod period;
    period.Reset(CaptureFormat{false, 48000, 2, c.bytesPerSample, c.kind});
    CapturedPacket p;
    p.data = c.frame.data();
    p.frames = 1;
    period.Take(p, 1.0);
    Collector out;
    period.Deliver(out.Handler());
    ASSERT_EQ(out.blocks.size(), 1u);
    EXPECT_EQ(out.blocks[0].samples[0], c.left);
    EXPECT_EQ(out.blocks[0].samples[1], c.right);
  }
}

// A sine cut into packets of uneven sizes comes out as one smooth sine: no step at the seams,
// and the same samples as when the whole of it came in one packet.
TEST(Resampler, SineStaysASineAcrossPacketSeams) {
  const CaptureFormat f{false, 44100, 2, 4, SampleKind::Float};
  const uint32_t sizes[] = {441, 1, 7, 100, 1000, 3, 441, 52, 2000, 5};
  uint32_t total = 0;
  for (uint32_t s : sizes) total += s;

  std::vector<uint8_t> bytes;
  CapturePeriod whole;
  whole.Reset(f);
  CapturedPacket all = MakePacket(f, bytes, 0, total);
  all.hasPosition = true;
  all.position = 10.0;
  whole.Take(all, 0.0);
  Collector reference;
  whole.Deliver(reference.Handler());

  CapturePeriod cut;
  cut.Reset(f);
  Collector pieces;
  uint32_t first = 0;
  for (uint32_t s : sizes) {
    CapturedPacket p = MakePacket(f, bytes, first, s);
    p.hasPosition = true;
    p.position = 10.0 + double(first) / f.rate;
    cut.Take(p, 0.0);
    cut.Deliver(pieces.Handler());
    first += s;
  }
  const std::vector<float> a = reference.All();
  const std::vector<float> b = pieces.All();
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << "value " << i;

  // No click: neighbouring output frames of a 440 Hz tone at amplitude 0.5 differ by at most
  // 2 pi 440 / 48000 x 0.5, plus interpolation's error.
  const double maxStep = 2 * kPi * 440.0 / 48000.0 * 0.5 * 1.05;
  for (size_t j = 2; j + 2 < b.size(); j += 2) ASSERT_LE(std::fabs(b[j + 2] - b[j]), maxStep) << "frame " << j / 2;

  // The blocks' times continue one another, frame for frame.
  for (size_t k = 1; k < pieces.blocks.size(); ++k) {
    const Block& prev = pieces.blocks[k - 1];
    EXPECT_NEAR(prev.time + double(prev.samples.size() / 2) / 48000.0, pieces.blocks[k].time, 1.0 / 48000.0)
        << "block " << k;
  }
}

// Silent packets and packets without data are zeros of their length, in either format path.
TEST(SampleConversion, SilentPacketsAreZerosOfTheirLength) {
  for (const CaptureFormat& f :
       {CaptureFormat{true, 48000, 2, 4, SampleKind::Float}, CaptureFormat{false, 48000, 1, 2, SampleKind::Int16}}) {
    CapturePeriod period;
    period.Reset(f);
    std::vector<uint8_t> bytes;
    CapturedPacket loud = MakePacket(f, bytes, 100, 480);
    loud.silent = true;
    period.Take(loud, 1.0);
    Collector out;
    period.Deliver(out.Handler());
    CapturedPacket empty;
    empty.frames = 96;
    period.Take(empty, 1.0);
    period.Deliver(out.Handler());
    ASSERT_EQ(out.blocks.size(), 2u);
    EXPECT_EQ(out.blocks[0].samples, std::vector<float>(960, 0.0f));
    EXPECT_EQ(out.blocks[1].samples, std::vector<float>(192, 0.0f));
  }
}

// The time of a packet: its position where it has one, else the end of the packet before it;
// the first packet of a period without one takes the time of reading less its own length
// (all of it had played when it was read), not zero.
TEST(PacketTime, PositionElseContinuationElseTheClock) {
  CapturePeriod period;
  period.Reset(CaptureFormat{true, 48000, 2, 4, SampleKind::Float});
  Collector out;
  std::vector<float> silence(2 * 480);
  CapturedPacket p;
  p.data = reinterpret_cast<const uint8_t*>(silence.data());
  p.frames = 480;

  period.Take(p, 7200.26);  // no position, first of the period: read 10 ms after it began
  period.Deliver(out.Handler());
  EXPECT_DOUBLE_EQ(period.PacketTime(), 7200.25);

  p.frames = 240;
  period.Take(p, 9999.0);  // continues from the one before: 480 frames later
  EXPECT_DOUBLE_EQ(period.PacketTime(), 7200.26);

  p.hasPosition = true;
  p.position = 7300.0;
  period.Take(p, 9999.0);
  EXPECT_DOUBLE_EQ(period.PacketTime(), 7300.0);

  p.hasPosition = false;
  p.frames = 480;
  period.Take(p, 9999.0);  // 240 frames after the positioned one
  EXPECT_DOUBLE_EQ(period.PacketTime(), 7300.005);

  // A fresh period forgets the previous packets.
  period.Reset(CaptureFormat{true, 48000, 2, 4, SampleKind::Float});
  period.Take(p, 8000.51);
  EXPECT_DOUBLE_EQ(period.PacketTime(), 8000.5);
  ASSERT_FALSE(out.blocks.empty());
  EXPECT_DOUBLE_EQ(out.blocks[0].time, 7200.25);
}

// A first packet read late and dated by the clock, then the system's position of the next
// one, earlier than that date: the dates still rise, and the positions after it are kept.
TEST(PacketTime, DatesNeverGoBackAfterTheFallback) {
  CapturePeriod period;
  period.Reset(CaptureFormat{true, 48000, 2, 4, SampleKind::Float});
  std::vector<float> silence(2 * 480);
  CapturedPacket p;
  p.data = reinterpret_cast<const uint8_t*>(silence.data());
  p.frames = 480;
  period.Take(p, 50.030);  // played from 50.000, read 20 ms after its end: dated 50.020
  const double first = period.PacketTime();
  p.hasPosition = true;
  p.position = 50.010;
  period.Take(p, 50.031);
  EXPECT_GT(period.PacketTime(), first);
  EXPECT_LT(period.PacketTime(), first + 0.001);
  p.position = 50.030;
  period.Take(p, 50.041);
  EXPECT_DOUBLE_EQ(period.PacketTime(), 50.030);
}

// A resampled block's time is that of its first output frame: one input frame behind the
// interpolation point.
TEST(Resampler, OutputTimeLagsByOneInputFrame) {
  const CaptureFormat f{false, 44100, 2, 4, SampleKind::Float};
  CapturePeriod period;
  period.Reset(f);
  std::vector<uint8_t> bytes;
  Collector out;
  CapturedPacket p = MakePacket(f, bytes, 0, 441);
  p.hasPosition = true;
  p.position = 20.0;
  period.Take(p, 0.0);
  period.Deliver(out.Handler());
  p = MakePacket(f, bytes, 441, 441);
  p.hasPosition = true;
  p.position = 20.01;
  period.Take(p, 0.0);
  period.Deliver(out.Handler());
  ASSERT_EQ(out.blocks.size(), 2u);
  EXPECT_DOUBLE_EQ(out.blocks[0].time, 20.0 - 1.0 / 44100);
  const size_t firstFrames = out.blocks[0].samples.size() / 2;
  EXPECT_NEAR(static_cast<double>(firstFrames), 480.0, 1.0);
  // The second block starts where the first one's frames ended.
  EXPECT_NEAR(out.blocks[1].time, out.blocks[0].time + firstFrames / 48000.0, 1e-9);
}

}  // namespace
