// Sound capture's cost and delay. Goals: the capture thread under 1% of one core while 48 kHz
// stereo plays and while a 44.1 kHz device is resampled; the delay from a block's position to
// its arrival at the packetizer under 15 ms median on Linux. The CPU share is shown beside
// that of a thread that only wakes as often as the capture thread polls (the reference).
//   bench_sound --benchmark_filter=Live      (a PulseAudio server of its own, 3 s per case)
//   bench_sound --benchmark_filter=Period    (conversion per second of sound, against memcpy)
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/capture_period.h"
#include "audio/sound_capture.h"
#include "audio/sound_device_pulse.h"
#include "base/clock.h"
#include "base/worker_thread.h"
#include "tests/audio/pulse_test_server.h"

namespace {

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// The capture thread over a sink of the given layout while a tone plays into it, for 3 s.
void LiveCapture(benchmark::State& state, const char* sinkArgs, bool deviceFormatOnly) {
  PulseTestServer server({std::string("sink_name=qv_bench ") + sinkArgs});
  if (!server.Start()) {
    state.SkipWithError("no PulseAudio server");
    return;
  }
  for (auto _ : state) {
    std::mutex lock;
    std::vector<double> delays;
    double cpuFirst = -1.0, cpuLast = 0.0, wallFirst = 0.0, wallLast = 0.0;
    SoundCapture capture([deviceFormatOnly] { return CreatePulseSoundDevice(PulseDeviceOptions{deviceFormatOnly}); });
    capture.blockHandler = [&](double time, uint32_t, const float*) {
      const double now = MonotonicSeconds();
      const double cpu = ThreadCpuSeconds();  // the handler runs on the capture thread
      std::lock_guard<std::mutex> guard(lock);
      if (cpuFirst < 0) {
        cpuFirst = cpu;
        wallFirst = now;
      }
      cpuLast = cpu;
      wallLast = now;
      delays.push_back((now - time) * 1000.0);
    };
    server.PlayTone("qv_bench", 1000.0, 0.5, 5.0);
    capture.Start();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    capture.Stop();
    server.StopTone();
    std::lock_guard<std::mutex> guard(lock);
    const double wall = wallLast - wallFirst;
    state.counters["cpu_percent_of_core"] = wall > 0 ? 100.0 * (cpuLast - cpuFirst) / wall : 0.0;
    state.counters["delay_ms_median"] = Percentile(delays, 0.5);
    state.counters["delay_ms_p99"] = Percentile(delays, 0.99);
    state.counters["blocks"] = static_cast<double>(delays.size());
  }
}

// The reference for the CPU share: a thread that does nothing but wake every 4 ms, as the
// capture thread's poll does, for the same 3 s. What this costs is the system's price of the
// poll, before any sound is read.
void BM_LiveReferenceIdlePoll(benchmark::State& state) {
  for (auto _ : state) {
    double share = 0.0;
    std::thread poller([&share] {
      AutoResetEvent never;
      const double cpu0 = ThreadCpuSeconds();
      const double wall0 = MonotonicSeconds();
      while (MonotonicSeconds() - wall0 < 3.0) never.Wait(std::chrono::milliseconds(4));
      share = 100.0 * (ThreadCpuSeconds() - cpu0) / (MonotonicSeconds() - wall0);
    });
    poller.join();
    state.counters["cpu_percent_of_core"] = share;
  }
}
BENCHMARK(BM_LiveReferenceIdlePoll)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Live48kStereo(benchmark::State& state) { LiveCapture(state, "rate=48000 channels=2", false); }
void BM_Live44kResampled(benchmark::State& state) { LiveCapture(state, "rate=44100 channels=2", true); }
BENCHMARK(BM_Live48kStereo)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Live44kResampled)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One second of sound in 10 ms packets through a capture period, against copying that second.
void BM_PeriodSecond(benchmark::State& state, CaptureFormat format) {
  const uint32_t packetFrames = format.rate / 100;
  std::vector<uint8_t> bytes(static_cast<size_t>(packetFrames) * format.channels * format.bytesPerSample);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  if (format.kind == SampleKind::Float) {
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      const float v = std::sin(static_cast<float>(i));
      std::memcpy(&bytes[i], &v, 4);
    }
  }
  CapturePeriod period;
  period.Reset(format);
  double sum = 0;
  const SampleBlockHandler handler = [&sum](double, uint32_t, const float* s) { sum += s[0]; };
  CapturedPacket p;
  p.data = bytes.data();
  p.frames = packetFrames;
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k) {
      period.Take(p, 1.0);
      period.Deliver(handler);
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_MemcpySecond(benchmark::State& state) {
  std::vector<float> src(96000, 0.25f), dst(96000);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(float));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpySecond);
BENCHMARK_CAPTURE(BM_PeriodSecond, copied48k, CaptureFormat{true, 48000, 2, 4, SampleKind::Float});
BENCHMARK_CAPTURE(BM_PeriodSecond, resampled44kFloat, CaptureFormat{false, 44100, 2, 4, SampleKind::Float});
BENCHMARK_CAPTURE(BM_PeriodSecond, int24Six96k, CaptureFormat{false, 96000, 6, 3, SampleKind::Int24});

}  // namespace

BENCHMARK_MAIN();
