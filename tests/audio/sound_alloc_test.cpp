// A steady stream of packets through a capture period allocates nothing, in each format path
// (copied, converted, resampled). This binary counts every allocation the program makes
// (tests/counting_allocator.cpp).
#include <gtest/gtest.h>

#include <vector>

#include "audio/capture_period.h"
#include "tests/counting_allocator.h"

namespace {

struct AllocCase {
  const char* name;
  CaptureFormat format;
};

class SteadyStream : public ::testing::TestWithParam<AllocCase> {};

TEST_P(SteadyStream, AllocatesNothingPerPacket) {
  const CaptureFormat& f = GetParam().format;
  // Packet sizes vary a little, as a device's do.
  const uint32_t sizes[] = {f.rate / 100, f.rate / 100 - 3, f.rate / 100 + 2};
  std::vector<uint8_t> bytes(static_cast<size_t>(f.rate / 100 + 2) * f.channels * f.bytesPerSample, 0x11);
  long frames = 0;
  double lastTime = 0.0;
  const SampleBlockHandler handler = [&](double time, uint32_t n, const float*) {
    frames += n;
    lastTime = time;
  };
  CapturePeriod period;
  period.Reset(f);
  CapturedPacket p;
  p.data = bytes.data();
  // The first packets of the largest size may size the buffers.
  for (int i = 0; i < 2; ++i) {
    p.frames = sizes[2];
    period.Take(p, 100.0);
    period.Deliver(handler);
  }
  const long before = AllocationCount();
  for (int i = 0; i < 300; ++i) {
    p.frames = sizes[i % 3];
    p.silent = i % 7 == 0;
    p.hasPosition = i % 2 == 0;
    p.position = 100.0 + i * 0.01;
    period.Take(p, 100.0);
    period.Deliver(handler);
  }
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_GT(frames, 300L * 470);
  EXPECT_GT(lastTime, 100.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, SteadyStream,
                         ::testing::Values(AllocCase{"copied", {true, 48000, 2, 4, SampleKind::Float}},
                                           AllocCase{"converted", {false, 48000, 6, 3, SampleKind::Int24}},
                                           AllocCase{"resampled", {false, 44100, 1, 2, SampleKind::Int16}}),
                         [](const ::testing::TestParamInfo<AllocCase>& c) { return std::string(c.param.name); });

}  // namespace
