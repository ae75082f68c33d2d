// Folders and the window's batch, next to the same files given as a list:
// - ombrix-convert -r over a tree of 10 000 reliefs in 100 folders, and the same files as the
//   list a shell would have expanded (the walk: one listing per folder, nothing per file);
// - ombrix-convert -r over a tree of 10 000 folders of one relief each: when the first bitmap is
//   in place, as a share of the whole run (the walk feeds the batch as it goes);
// - the window's background batch over 20 000 reliefs next to RunBatch over the same list with
//   the workers ombrix-convert uses.
// Each round runs both in an order that turns from round to round; the ratios reported are
// medians over the rounds. On the local disk (/var/tmp), over existing bitmaps.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "convert/background_batch.h"
#include "convert/batch_conversion.h"
#include "convert/batch_workers.h"
#include "convert/relief_list.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using bench::Median;
using bench::Seconds;

// `folders` folders of `per_folder` reliefs each in a fresh folder, removed at the end.
struct ReliefTree {
  std::string root;
  std::vector<std::string> reliefs;  // in the walk's order

  ReliefTree(int folders, int per_folder) {
    char name[64];
    std::snprintf(name, sizeof name, "/var/tmp/ombrix-tree-bench-%d", static_cast<int>(::getpid()));
    root = name;
    const test::Bytes relief = test::MakeRelief(test::BlockOf({0, 255, 17, 100, 63}), 100);
    for (int f = 0; f < folders; ++f) {
      std::snprintf(name, sizeof name, "/folder-%03d", f);
      const std::string folder = root + name;
      std::filesystem::create_directories(folder);
      for (int i = 0; i < per_folder; ++i) {
        std::snprintf(name, sizeof name, "/relief-%03d.rlf", i);
        reliefs.push_back(folder + name);
        test::WriteFile(reliefs.back(), relief);
      }
    }
  }
  ~ReliefTree() { std::filesystem::remove_all(root); }
};

BatchOptions Workers() {
  BatchOptions options;
  options.workers = DefaultWorkers();
  return options;
}

void Check(benchmark::State& state, const BatchOutcome& outcome, std::size_t expected) {
  if (outcome.failure || outcome.converted != expected) state.SkipWithError("the batch failed");
}

// Two ways to the same work, timed in turns; the median of first/second as `counter`, with the
// workers the batch used.
void Compare(benchmark::State& state, const char* counter, const std::function<void()>& first,
             const std::function<void()>& second) {
  bench::Compare(state, counter, first, second);
  state.counters["N"] = DefaultWorkers();
}

void RecursiveOverList(benchmark::State& state) {
  const ReliefTree tree(100, 100);
  const std::vector<std::string> root = {tree.root};
  Compare(
      state, "r_over_list",
      [&] {
        ReliefWalk walk(root, {.recursive = true});
        Check(state, RunBatch(walk, Workers()), 10'000);
      },
      [&] { Check(state, RunBatch(tree.reliefs, Workers()), 10'000); });
}

// 100 folders of 100 folders each, one relief in each of those.
struct DeepTree {
  std::string root;

  DeepTree() {
    char name[96];
    std::snprintf(name, sizeof name, "/var/tmp/ombrix-deep-bench-%d", static_cast<int>(::getpid()));
    root = name;
    const test::Bytes relief = test::MakeRelief(test::BlockOf({0, 255, 17, 100, 63}), 100);
    for (int f = 0; f < 100; ++f) {
      for (int g = 0; g < 100; ++g) {
        std::snprintf(name, sizeof name, "/f-%03d/g-%03d", f, g);
        std::filesystem::create_directories(root + name);
        test::WriteFile(root + name + "/r.rlf", relief);
      }
    }
  }
  ~DeepTree() { std::filesystem::remove_all(root); }
};

void FirstBitmapOfManyFolders(benchmark::State& state) {
  const DeepTree tree;
  const std::vector<std::string> root = {tree.root};
  std::vector<double> shares;
  for (auto _ : state) {
    BatchOptions options = Workers();
    std::chrono::steady_clock::time_point first{};
    const auto start = std::chrono::steady_clock::now();
    // Reported before the second file: the first bitmap is in place.
    options.on_progress = [&](const BatchProgress& progress) {
      if (progress.done == 1 && first == std::chrono::steady_clock::time_point{})
        first = std::chrono::steady_clock::now();
    };
    ReliefWalk walk(root, {.recursive = true});
    Check(state, RunBatch(walk, options), 10'000);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    shares.push_back(std::chrono::duration<double>(first - start) /
                     std::chrono::duration<double>(end - start));
  }
  state.counters["first_bitmap_share"] = Median(shares);
  state.counters["N"] = DefaultWorkers();
}

// The window's batch, its thread woken as a window's loop would be, until its last ending.
BatchOutcome InTheWindowsBatch(const std::vector<std::string>& names) {
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false, ended = false;
  std::optional<BatchOutcome> outcome;
  BackgroundBatch batch(
      [&] {
        const std::lock_guard lock(mutex);
        woken = true;
        wake.notify_one();
      },
      nullptr,
      [&](BackgroundBatch::Ending ending) {
        outcome.emplace(std::move(ending.outcome));
        ended = ending.last;
      });
  batch.Add(names);
  while (!ended) {
    std::unique_lock lock(mutex);
    wake.wait(lock, [&] { return woken; });
    woken = false;
    lock.unlock();
    batch.Deliver();
  }
  return std::move(*outcome);
}

void WindowOverConvert(benchmark::State& state) {
  const ReliefTree tree(200, 100);
  Compare(
      state, "window_over_convert", [&] { Check(state, InTheWindowsBatch(tree.reliefs), 20'000); },
      [&] { Check(state, RunBatch(tree.reliefs, Workers()), 20'000); });
}

BENCHMARK(RecursiveOverList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK(WindowOverConvert)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(FirstBitmapOfManyFolders)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
}  // namespace ombrix

BENCHMARK_MAIN();
