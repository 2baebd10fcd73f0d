// NV12 conversion and BGRX scaling against libyuv, single-threaded, with a memcpy of the
// input as the floor. Goals, as ratios to libyuv in the same run: conversion 0.9 or less,
// halving and bilinear 1.0 or less, the portable versions 4 or less. Ours is the version the
// processor gets (AVX2 on any current one); SSSE3 is what processors without AVX2 get. The
// copy of an HDR desktop's float image into the canvas is shown beside the copy of an SDR one
// (BGRX).
//   taskset -c 2 bench_convert --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_pictures.h"
#include "video/convert/frame_convert.h"
#include "video/convert/frame_convert_versions.h"
#include "video/convert/rotate_bgra.h"
#include "video/convert/scale_bgra.h"
#include "video/convert/scale_bgra_versions.h"
#include "video/convert/scrgb_to_srgb.h"

namespace {

void SetInputBytes(benchmark::State& state, int width, int height) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 4);
}

void BM_Memcpy(benchmark::State& state) {
  const int w = Width(state), h = Height(state);
  CopyEachIteration(state, RandomPicture(w, h));
  SetInputBytes(state, w, h);
}

template <void (*Convert)(const uint8_t*, int, int, int, uint8_t*)>
void BM_ConvertNV12(benchmark::State& state) {
  const int w = Width(state), h = Height(state);
  const std::vector<uint8_t> src = RandomPicture(w, h);
  std::vector<uint8_t> dst(Nv12FrameBytes(w, h));
  for (auto _ : state) {
    Convert(src.data(), w * 4, w, h, dst.data());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetInputBytes(state, w, h);
}

void BM_ConvertNV12_Libyuv(benchmark::State& state) {
  const int w = Width(state), h = Height(state);
  const std::vector<uint8_t> src = RandomPicture(w, h);
  std::vector<uint8_t> dst(Nv12FrameBytes(w, h));
  uint8_t* planeUV = dst.data() + static_cast<size_t>(w) * static_cast<size_t>(h);
  for (auto _ : state) {
    libyuv::ARGBToNV12(src.data(), w * 4, dst.data(), w, planeUV, w, w, h);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetInputBytes(state, w, h);
}

// range: source width, height, destination width, height.
template <void (*Scale)(const uint8_t*, int, int, int, uint8_t*, int, int, ScaleScratch&)>
void BM_Scale(benchmark::State& state) {
  const int sw = Width(state), sh = Height(state);
  const int dw = static_cast<int>(state.range(2)), dh = static_cast<int>(state.range(3));
  const std::vector<uint8_t> src = RandomPicture(sw, sh);
  std::vector<uint8_t> dst(static_cast<size_t>(dw) * static_cast<size_t>(dh) * 4);
  ScaleScratch scratch;
  for (auto _ : state) {
    Scale(src.data(), sw * 4, sw, sh, dst.data(), dw, dh, scratch);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetInputBytes(state, sw, sh);
}

void BM_Scale_Libyuv(benchmark::State& state) {
  const int sw = Width(state), sh = Height(state);
  const int dw = static_cast<int>(state.range(2)), dh = static_cast<int>(state.range(3));
  const std::vector<uint8_t> src = RandomPicture(sw, sh);
  std::vector<uint8_t> dst(static_cast<size_t>(dw) * static_cast<size_t>(dh) * 4);
  // The box filter is libyuv's exact 2x2 mean for halving; bilinear for the general case.
  const libyuv::FilterMode filter = IsExactHalving(sw, sh, dw, dh) ? libyuv::kFilterBox : libyuv::kFilterBilinear;
  for (auto _ : state) {
    libyuv::ARGBScale(src.data(), sw * 4, sw, sh, dst.data(), dw * 4, dw, dh, filter);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetInputBytes(state, sw, sh);
}

// The SDR desktop's copy into the canvas: rows of BGRX as they are.
void BM_DesktopCopy_Bgrx(benchmark::State& state) {
  const int w = Width(state), h = Height(state);
  // Made before the source: made after it, the two 8 MB blocks lie a multiple of 4 KiB apart
  // and the copy runs at a tenth of its speed (4K aliasing), which is the allocator's doing.
  std::vector<uint8_t> dst(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  const std::vector<uint8_t> src = RandomPicture(w, h);
  for (auto _ : state) {
    CopyBgraRotated(src.data(), static_cast<size_t>(w) * 4, w, h, 0, dst.data(), w, h);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetInputBytes(state, w, h);
}

// The HDR desktop's: 8-byte float pixels, every channel a value an HDR desktop holds (0 to 4,
// beyond a 200-nit SDR white into highlights), through the table.
void BM_DesktopCopy_Scrgb(benchmark::State& state) {
  const int w = Width(state), h = Height(state);
  std::vector<uint8_t> src(static_cast<size_t>(w) * static_cast<size_t>(h) * 8);
  std::mt19937 rng(42);
  for (size_t i = 0; i + 1 < src.size(); i += 2) {
    const uint16_t half = static_cast<uint16_t>(rng() % 0x4400);  // 0x4400 = 4.0
    std::memcpy(&src[i], &half, 2);
  }
  std::vector<uint8_t> dst(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  ScrgbToSrgb convert;
  convert.SetSdrWhite(2.5f);
  for (auto _ : state) {
    convert.CopyRotated(src.data(), static_cast<size_t>(w) * 8, w, h, 0, dst.data(), w, h);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetInputBytes(state, w, h);
}

void ConvertSizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
}

void ScaleSizes(benchmark::internal::Benchmark* b) {
  b->Args({3840, 2160, 1920, 1080})->Args({2560, 1440, 1920, 1080})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Memcpy)->Apply(ConvertSizes)->Args({2560, 1440});
BENCHMARK(BM_ConvertNV12<ConvertToNV12>)->Name("BM_ConvertNV12_Ours")->Apply(ConvertSizes);
BENCHMARK(BM_ConvertNV12<ConvertToNV12Ssse3>)->Name("BM_ConvertNV12_Ssse3")->Apply(ConvertSizes);
BENCHMARK(BM_ConvertNV12<ConvertToNV12Plain>)->Name("BM_ConvertNV12_Plain")->Apply(ConvertSizes);
BENCHMARK(BM_ConvertNV12_Libyuv)->Apply(ConvertSizes);
BENCHMARK(BM_Scale<ScaleBgra>)->Name("BM_Scale_Ours")->Apply(ScaleSizes);
BENCHMARK(BM_Scale<ScaleBgraPlain>)->Name("BM_Scale_Plain")->Apply(ScaleSizes);
BENCHMARK(BM_Scale_Libyuv)->Apply(ScaleSizes);
BENCHMARK(BM_DesktopCopy_Bgrx)->Apply(ConvertSizes);
BENCHMARK(BM_DesktopCopy_Scrgb)->Apply(ConvertSizes);

}  // namespace

BENCHMARK_MAIN();
