// Encoding time per 1080p frame with the Linux encoder through its adapter, on a sequence like
// the sync pattern's: a dark frame with a moving bar, and a white frame every 30 frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "encoder/encoder_adapter.h"
#include "encoder/encoder_settings.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int kFramesPerSecond = 30;
constexpr int64_t kFrameTicks = 333333;
constexpr uint8_t kDarkLuma = 16;
constexpr uint8_t kWhiteLuma = 235;
constexpr uint8_t kNeutralChroma = 128;
constexpr int kBarWidth = 48;

void FillFrame(std::vector<uint8_t>& frame, int index) {
  const size_t lumaSize = static_cast<size_t>(kWidth) * kHeight;
  const bool flash = index % kFramesPerSecond == 0;
  std::memset(frame.data(), flash ? kWhiteLuma : kDarkLuma, lumaSize);
  std::memset(frame.data() + lumaSize, kNeutralChroma, lumaSize / 2);
  if (flash) return;
  const int x = (index * 16) % (kWidth - kBarWidth);
  for (int y = 0; y < kHeight; ++y) {
    std::memset(frame.data() + static_cast<size_t>(y) * kWidth + x, kWhiteLuma, kBarWidth);
  }
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
  return values[index];
}

// One iteration: one frame in, all of its output out, as the encoder thread does it.
void BM_EncodeFrame1080p(benchmark::State& state) {
  auto platform = CreateEncoderPlatform();
  platform->ThreadBegin();
  std::unique_ptr<OpenedEncoder> encoder =
      platform->FindEncoder(kWidth, kHeight, state.range(0) != 0, {}, SteadyRate(encoder_settings::kCeilingBitRate));
  if (!encoder) {
    state.SkipWithError("no encoder");
    platform->ThreadEnd();
    return;
  }
  std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
  std::vector<uint8_t> output;
  std::vector<double> milliseconds;
  int64_t bytes = 0;
  int index = 0;
  for (auto _ : state) {
    FillFrame(frame, index);
    const auto start = std::chrono::steady_clock::now();
    if (index == 0) encoder->ForceKeyframe();
    encoder->ProcessInput(frame.data(), frame.size(), index * kFrameTicks, kFrameTicks);
    while (encoder->ProcessOutput(output).kind == OutputResult::Ok) {
      bytes += static_cast<int64_t>(output.size());
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    milliseconds.push_back(took.count() * 1000.0);
    ++index;
  }
  encoder->Close();
  platform->ThreadEnd();
  state.counters["median_ms"] = Percentile(milliseconds, 0.5);
  state.counters["p99_ms"] = Percentile(milliseconds, 0.99);
  state.counters["kbit_per_s"] =
      index > 0 ? static_cast<double>(bytes) * 8.0 / 1000.0 / (static_cast<double>(index) / kFramesPerSecond) : 0;
  state.SetLabel(encoder->Name() == u"libx264" ? "libx264" : "hardware");
}

}  // namespace

// Argument: hardware allowed (1) or software only (0). 300 frames: ten flashes.
BENCHMARK(BM_EncodeFrame1080p)->Arg(0)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
