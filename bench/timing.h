#pragma once

// Timing shared by the benchmarks: figures are ratios of medians measured in one run, since the
// machines they run on are shared and noisy.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace ombrix::bench {

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Wall-clock seconds that `body` takes.
inline double Seconds(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Two ways to the same work, timed in turns (each goes first every other round); the median of
// first/second as `counter`, and the first's time as the iteration's.
inline void Compare(benchmark::State& state, const char* counter,
                    const std::function<void()>& first, const std::function<void()>& second) {
  std::vector<double> ratios;
  std::size_t round = 0;
  for (auto _ : state) {
    double seconds[2];
    for (std::size_t k = 0; k < 2; ++k) {
      const std::size_t which = (k + round) % 2;
      seconds[which] = Seconds(which == 0 ? first : second);
    }
    ++round;
    state.SetIterationTime(seconds[0]);
    ratios.push_back(seconds[0] / seconds[1]);
  }
  state.counters[counter] = Median(ratios);
}

}  // namespace ombrix::bench
