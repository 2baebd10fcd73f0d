// The tests' lossless H.264 writer at 1080p on one core, with a memcpy of the NV12 frame in
// the same run as the floor. The goal: 1080p at 30 frames a second, that is a picture in
// under 33 ms even when escaping is needed everywhere, and a small fraction of that for
// real pictures (limited-range samples have no zero bytes).
//   taskset -c 2 bench_pcm_h264 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_pictures.h"
#include "tests/encoder/test_h264_mft/pcm_h264_writer.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;

// A dark picture with a bright bar, as the sync pattern sends: no zero bytes, no escaping.
std::vector<uint8_t> PatternLikePicture() {
  std::vector<uint8_t> nv12(kFrameBytes, 24);
  for (size_t y = 900; y < 960; ++y) std::memset(nv12.data() + y * kWidth + 400, 170, 80);
  for (size_t i = static_cast<size_t>(kWidth) * kHeight; i < kFrameBytes; i += 2) {
    nv12[i] = 140;
    nv12[i + 1] = 118;
  }
  return nv12;
}

// The worst case: a quarter of the bytes zero and a quarter 0..3, escaping everywhere.
std::vector<uint8_t> EscapeHeavyPicture() {
  std::vector<uint8_t> nv12(kFrameBytes);
  std::mt19937 random(7);
  for (uint8_t& b : nv12) {
    const uint32_t r = random();
    b = r % 4 == 0 ? 0 : (r % 4 == 1 ? static_cast<uint8_t>((r >> 8) % 4) : static_cast<uint8_t>(r >> 8));
  }
  return nv12;
}

void BM_MemcpyFrame(benchmark::State& state) {
  CopyEachIteration(state, PatternLikePicture());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}

template <std::vector<uint8_t> (*Picture)()>
void BM_WritePicture(benchmark::State& state) {
  const std::vector<uint8_t> src = Picture();
  pcm_h264::PcmH264Writer writer;
  if (!writer.Configure(kWidth, kHeight, pcm_h264::kProfileHigh)) {
    state.SkipWithError("Configure failed");
    return;
  }
  std::vector<uint8_t> out(writer.MaxPictureBytes());
  bool idr = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(writer.WritePicture(src.data(), idr, out.data()));
    benchmark::ClobberMemory();
    idr = false;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}

BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_WritePicture, PatternLikePicture)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_WritePicture, EscapeHeavyPicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
