// Screen capture to SubmitFrame on an Xvfb of the benchmark's own (the encoder excluded: the
// sink only copies the frame, as the encoder's mailbox does): per 1080p frame against a
// memcpy of the frame in the same run, per 3840x2160 frame (halving and conversion), the
// 4K-to-1080p halving and conversion (two steps, and fused in bands) against libyuv's box
// scale and ARGBToNV12 (goal for the fused pass: 0.7 of libyuv or less), and the CPU
// time of a capture run over 20 s on a static screen and with the pointer moving.
// Goals: 1080p under 2 ms and at most 3x the memcpy; 4K under 5 ms; the CPU of a run under
// 2% of one core on a static screen and under 8% with the pointer moving.
//   taskset -c 2 bench_capture --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/bench_pictures.h"
#include "tests/video/x11/xvfb_server.h"
#include "video/convert/frame_convert.h"
#include "video/convert/halve_to_nv12.h"
#include "video/convert/scale_bgra.h"
#include "video/convert/scale_coded_size.h"
#include "video/deliver_frame.h"
#include "video/display_list.h"
#include "video/screen_capture.h"
#include "video/screen_device.h"
#include "video/video_source.h"

namespace {

// A random picture over the whole root window and the pointer in the middle, so that every
// frame carries the cursor.
bool PaintScreen() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const int screen = DefaultScreen(d);
  const int w = DisplayWidth(d, screen);
  const int h = DisplayHeight(d, screen);
  std::vector<uint8_t> picture = RandomPicture(w, h);
  XImage* image = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0,
                               reinterpret_cast<char*>(picture.data()), static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 32, w * 4);
  XPutImage(d, DefaultRootWindow(d), DefaultGC(d, screen), image, 0, 0, 0, 0, static_cast<unsigned>(w),
            static_cast<unsigned>(h));
  image->data = nullptr;
  XDestroyImage(image);
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, w / 2, h / 2);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

// The encoder's side of the hand-off: one copy into a buffer made beforehand.
class CopyingSink : public FrameSink {
 public:
  void SubmitFrame(const uint8_t* data, int32_t width, int32_t height, double) override {
    const size_t bytes = Nv12FrameBytes(width, height);
    if (copy_.size() < bytes) copy_.resize(bytes);
    std::memcpy(copy_.data(), data, bytes);
    frames.fetch_add(1);
  }
  std::atomic<long> frames{0};

 private:
  std::vector<uint8_t> copy_;
};

void BM_MemcpyFrame(benchmark::State& state) {
  const int w = Width(state), h = Height(state);
  CopyEachIteration(state, RandomPicture(w, h));
}

// One frame of the duplication path: the shared-memory read of the display's rectangle into
// the canvas, the cursor, scaling when needed, conversion and the sink's copy.
void BM_CaptureToSubmit(benchmark::State& state) {
  const int w = Width(state), h = Height(state);
  DisplayTarget target;
  target.id = 1;
  target.width = w;
  target.height = h;
  std::unique_ptr<ScreenDevice> device = CreateScreenDevice(target);
  if (!device->OpenCanvas(w, h) || device->SetUpDuplication().kind != DuplicationResult::Ok) {
    state.SkipWithError("no shared-memory capture");
    return;
  }
  const CodedSize coded = ComputeCodedSize(w, h);
  std::vector<uint8_t> scaled(static_cast<size_t>(coded.width) * coded.height * 4);
  std::vector<uint8_t> nv12(Nv12FrameBytes(coded.width, coded.height));
  CopyingSink sink;
  FramePipeline p;
  p.canvas = device->CanvasPixels();
  p.width = w;
  p.height = h;
  p.scaled = scaled.data();
  p.codedWidth = coded.width;
  p.codedHeight = coded.height;
  p.nv12 = nv12.data();
  p.sink = &sink;
  ScreenDevice* d = device.get();
  p.finishCanvas = [d] { d->FinishCanvas(); };
  p.clock = SystemPacingClock().now;
  for (auto _ : state) {
    if (!device->CopyImageToCanvas()) {
      state.SkipWithError("read failed");
      break;
    }
    DeliverFrame(p, 0.0);
  }
  device->ReleaseDuplication();
}

void BM_HalveConvert_TwoSteps(benchmark::State& state) {
  const std::vector<uint8_t> src = RandomPicture(3840, 2160);
  std::vector<uint8_t> half(static_cast<size_t>(1920) * 1080 * 4);
  std::vector<uint8_t> nv12(Nv12FrameBytes(1920, 1080));
  ScaleScratch scratch;
  for (auto _ : state) {
    ScaleBgra(src.data(), 3840 * 4, 3840, 2160, half.data(), 1920, 1080, scratch);
    ConvertToNV12(half.data(), 1920 * 4, 1920, 1080, nv12.data());
    benchmark::DoNotOptimize(nv12.data());
    benchmark::ClobberMemory();
  }
}

void BM_HalveConvert_Fused(benchmark::State& state) {
  const std::vector<uint8_t> src = RandomPicture(3840, 2160);
  std::vector<uint8_t> band(HalvingBandBytes(1920, 1080));
  std::vector<uint8_t> nv12(Nv12FrameBytes(1920, 1080));
  ScaleScratch scratch;
  for (auto _ : state) {
    HalveToNV12(src.data(), 3840 * 4, 1920, 1080, band.data(), scratch, nv12.data());
    benchmark::DoNotOptimize(nv12.data());
    benchmark::ClobberMemory();
  }
}

void BM_HalveConvert_Libyuv(benchmark::State& state) {
  const std::vector<uint8_t> src = RandomPicture(3840, 2160);
  std::vector<uint8_t> half(static_cast<size_t>(1920) * 1080 * 4);
  std::vector<uint8_t> nv12(Nv12FrameBytes(1920, 1080));
  for (auto _ : state) {
    libyuv::ARGBScale(src.data(), 3840 * 4, 3840, 2160, half.data(), 1920 * 4, 1920, 1080, libyuv::kFilterBox);
    libyuv::ARGBToNV12(half.data(), 1920 * 4, nv12.data(), 1920, nv12.data() + 1920 * 1080, 1920, 1920, 1080);
    benchmark::DoNotOptimize(nv12.data());
    benchmark::ClobberMemory();
  }
}

double ProcessCpuSeconds() {
  timespec t = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double ThreadCpuSeconds() {
  timespec t = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// A screen run as the program makes it (VideoSource over the X11 display list and device,
// the real clock) on a 1920x1080 server of its own, for 20 s. range(0) = 1: a helper thread
// moves the pointer every 4 ms (a 250 Hz mouse); its own CPU time is taken out of the figure.
void BM_CaptureRunCpu(benchmark::State& state) {
  const bool movePointer = state.range(0) != 0;
  XvfbServer server;
  if (!server.Start("1920x1080x24") || !PaintScreen()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  constexpr double kSeconds = 20.0;
  for (auto _ : state) {
    CopyingSink sink;
    VideoSource source(nullptr, ScreenSystem{EnumerateDisplays, CreateScreenDevice});
    source.encoder = &sink;
    std::atomic<bool> stop{false};
    std::atomic<double> moverCpu{0.0};
    std::thread mover;
    if (movePointer) {
      mover = std::thread([&] {
        Display* d = XOpenDisplay(nullptr);
        int step = 0;
        while (d && !stop.load()) {
          XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 400 + (step % 800), 300 + (step % 400));
          XSync(d, False);
          ++step;
          std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        if (d) XCloseDisplay(d);
        moverCpu = ThreadCpuSeconds();
      });
    }
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    source.StartScreen(1);
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    source.Stop();
    stop = true;
    if (mover.joinable()) mover.join();
    const double cpu = ProcessCpuSeconds() - cpuBefore - moverCpu.load();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    state.SetIterationTime(wall);
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
    state.counters["frames_per_second"] = static_cast<double>(sink.frames.load()) / wall;
  }
}

BENCHMARK(BM_MemcpyFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureToSubmit)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HalveConvert_TwoSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HalveConvert_Fused)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HalveConvert_Libyuv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureRunCpu)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

// The frame benchmarks read from one 3840x2160 server; the CPU runs start their own.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  XvfbServer server;
  if (!server.Start("3840x2160x24") || !PaintScreen()) {
    std::fprintf(stderr, "bench_capture: cannot start Xvfb\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
