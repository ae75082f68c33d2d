// Re-runs over a library whose bitmaps are all there and right: 10 000 reliefs in 100 folders,
// on tmpfs (/dev/shm) and on the local disk (/var/tmp), warm cache.
// - rerun_over_floor: ombrix-convert -r again (every bitmap already right, so none is written)
//   against a floor that walks the tree and reads each relief's preview and its whole bitmap;
// - update_over_floor: ombrix-convert -u -r against a floor that walks the tree and looks at the
//   status of each relief and its bitmap.
// Both run the batch as ombrix-convert does (its default workers); the floors are plain
// sequential system calls. Each round runs both in an order that turns from round to round; the
// ratios reported are medians over the rounds.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "convert/batch_conversion.h"
#include "convert/batch_workers.h"
#include "convert/relief_list.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using bench::Seconds;

const char* const kPlaces[] = {"/dev/shm", "/var/tmp"};

// 100 folders of 100 reliefs, each with its bitmap, made once per benchmark and removed after.
struct Library {
  std::string root;

  explicit Library(const char* place) {
    root = std::string(place) + "/ombrix-rerun-bench-" + std::to_string(::getpid());
    const test::Bytes relief = test::MakeRelief(test::BlockOf({0, 255, 17, 100, 63}), 100);
    for (int f = 0; f < 100; ++f) {
      char name[64];
      std::snprintf(name, sizeof name, "/folder-%03d", f);
      const std::string folder = root + name;
      std::filesystem::create_directories(folder);
      for (int i = 0; i < 100; ++i) {
        std::snprintf(name, sizeof name, "/relief-%03d.rlf", i);
        test::WriteFile(folder + name, relief);
      }
    }
    Run(false);  // the bitmaps, once
  }
  ~Library() { std::filesystem::remove_all(root); }

  void Run(bool update) const {
    BatchOptions options;
    options.workers = DefaultWorkers();
    options.update = update;
    const std::vector<std::string> names = {root};
    ReliefWalk walk(names, {.recursive = true});
    const BatchOutcome outcome = RunBatch(walk, options);
    if (outcome.failure || outcome.converted != 10'000) std::abort();
  }
};

// Calls `each(relief, bitmap)` for every relief of the tree, folder by folder, as a plain walk
// does: one listing per folder, nothing more per entry than its name and type.
template <class Each>
void Walk(const std::string& folder, Each each) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) std::abort();
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR) {
      folders.push_back(folder + "/" + name);
    } else if (name.ends_with(".rlf")) {
      const std::string relief = folder + "/" + name;
      each(relief, relief.substr(0, relief.size() - 3) + "bmp");
    }
  }
  ::closedir(listing);
  for (const std::string& inner : folders) Walk(inner, each);
}

void ReadAt(const std::string& path, std::uint8_t* buffer, std::size_t size, bool at_end) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || ::fstat(fd, &status) != 0) std::abort();
  const off_t at = at_end ? status.st_size - 14404 : 0;
  if (::pread(fd, buffer, size, at) != static_cast<ssize_t>(size)) std::abort();
  ::close(fd);
}

void ReadEverything(const std::string& root) {
  static std::array<std::uint8_t, 15478> buffer;
  Walk(root, [](const std::string& relief, const std::string& bitmap) {
    ReadAt(relief, buffer.data(), 14400, true);
    ReadAt(bitmap, buffer.data(), buffer.size(), false);
  });
}

void StatEverything(const std::string& root) {
  Walk(root, [](const std::string& relief, const std::string& bitmap) {
    struct stat status;
    if (::stat(relief.c_str(), &status) != 0 || ::lstat(bitmap.c_str(), &status) != 0) std::abort();
  });
}

// Two ways to the same work, timed in turns; the median of first/second as `counter`, with the
// workers the batch used.
void Compare(benchmark::State& state, const char* counter, const std::function<void()>& first,
             const std::function<void()>& second) {
  bench::Compare(state, counter, first, second);
  state.counters["N"] = DefaultWorkers();
}

void RerunOverFloor(benchmark::State& state) {
  const Library library(kPlaces[state.range(0)]);
  state.SetLabel(kPlaces[state.range(0)]);
  Compare(
      state, "rerun_over_floor", [&] { library.Run(false); },
      [&] { ReadEverything(library.root); });
}

void UpdateOverFloor(benchmark::State& state) {
  const Library library(kPlaces[state.range(0)]);
  state.SetLabel(kPlaces[state.range(0)]);
  Compare(
      state, "update_over_floor", [&] { library.Run(true); },
      [&] { StatEverything(library.root); });
}

BENCHMARK(RerunOverFloor)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);
BENCHMARK(UpdateOverFloor)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);

}  // namespace
}  // namespace ombrix

BENCHMARK_MAIN();
