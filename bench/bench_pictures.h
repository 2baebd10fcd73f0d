// What the picture benchmarks share: a random BGRX picture (the worst case for any
// compression or shortcut), the size arguments, and the copy each is a ratio to.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// The same picture in every run: the seed is fixed.
inline std::vector<uint8_t> RandomPicture(int width, int height) {
  std::vector<uint8_t> picture(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  std::mt19937 rng(42);
  for (uint8_t& b : picture) b = static_cast<uint8_t>(rng());
  return picture;
}

inline int Width(const benchmark::State& state) { return static_cast<int>(state.range(0)); }
inline int Height(const benchmark::State& state) { return static_cast<int>(state.range(1)); }

// The floor: one memcpy of the source per iteration, kept from being optimised away.
inline void CopyEachIteration(benchmark::State& state, const std::vector<uint8_t>& src) {
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}
