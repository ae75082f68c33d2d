// The catalogue of a library next to converting it:
// - 2000 reliefs in 20 folders: WriteCatalogue against RunBatch (what ombrix-convert -r runs),
//   each over a walk of the library, both with the workers ombrix-convert uses, timed in turns;
//   the median ratio catalogue / conversion is reported;
// - the most heap memory a catalogue of a walked library holds at once, for 2000 and for 20000
//   reliefs (folders of 100 each): pages are written as they are made and reliefs taken from the
//   walk as they come, so it must not grow with the library.
// On the local disk (/var/tmp), over existing bitmaps.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "catalogue/catalogue.h"
#include "convert/batch_conversion.h"
#include "convert/batch_workers.h"
#include "convert/relief_list.h"
#include "tests/test_support.h"

// Every allocation of the program counted, the most held at once kept.
namespace {
std::atomic<std::size_t> held_bytes{0};
std::atomic<std::size_t> most_held{0};

void* Counted(std::size_t size) {
  // The block's size sits before it, so that delete knows what it gives back.
  auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (!block) throw std::bad_alloc();
  *block = size;
  const std::size_t now = held_bytes += size;
  std::size_t most = most_held.load();
  while (now > most && !most_held.compare_exchange_weak(most, now)) {
  }
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void Uncounted(void* pointer) {
  if (!pointer) return;
  auto* block =
      reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - sizeof(std::max_align_t));
  held_bytes -= *block;
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) {
  return Counted(size);
}
void* operator new[](std::size_t size) {
  return Counted(size);
}
void operator delete(void* pointer) noexcept {
  Uncounted(pointer);
}
void operator delete[](void* pointer) noexcept {
  Uncounted(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  Uncounted(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  Uncounted(pointer);
}

namespace ombrix {
namespace {

// `folders` folders of `per_folder` reliefs each, with different pictures, removed at the end.
// With `linked`, every relief of a folder past the first is another name of the folder's first
// file, which makes a large library quickly and takes no room.
struct Library {
  std::string root;
  std::size_t reliefs = 0;

  Library(int folders, int per_folder, bool linked = false) {
    char name[96];
    std::snprintf(name, sizeof name, "/var/tmp/ombrix-catalogue-bench-%d-%d",
                  static_cast<int>(::getpid()), folders * per_folder);
    root = name;
    for (int f = 0; f < folders; ++f) {
      std::string first;
      for (int i = 0; i < per_folder; ++i) {
        std::snprintf(name, sizeof name, "/folder-%03d/relief-%04d.rlf", f, i);
        const std::string path = root + name;
        if (linked && i > 0) {
          std::filesystem::create_hard_link(first, path);
          continue;
        }
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const auto grey = static_cast<std::uint8_t>((f * 31 + i * 7) % 256);
        test::WriteFile(path, test::MakeRelief(test::BlockOf({grey, 255, 90, 17, 200}), 100));
        first = path;
      }
    }
    reliefs = static_cast<std::size_t>(folders) * per_folder;
  }
  ~Library() { std::filesystem::remove_all(root); }
  std::string Pdf() const { return root + ".pdf"; }
  // The library as ombrix-convert -r and ombrix-catalogue -r walk it.
  ReliefWalk Walk() const {
    return ReliefWalk(std::vector<std::string>{root}, {.recursive = true});
  }
};

BatchOptions Workers() {
  BatchOptions options;
  options.workers = DefaultWorkers();
  return options;
}

void CatalogueOverConversion(benchmark::State& state) {
  const Library library(20, 100);
  const auto catalogue = [&] {
    ReliefWalk walk = library.Walk();
    const BatchOutcome outcome = WriteCatalogue(walk, library.Pdf(), {}, Workers());
    if (outcome.failure || outcome.converted != 2000) state.SkipWithError("the catalogue failed");
  };
  const auto convert = [&] {
    ReliefWalk walk = library.Walk();
    const BatchOutcome outcome = RunBatch(walk, Workers());
    if (outcome.failure || outcome.converted != 2000) state.SkipWithError("the batch failed");
  };
  convert();  // the bitmaps exist from here on, as they would for a library converted before
  bench::Compare(state, "catalogue_over_convert", catalogue, convert);
  std::filesystem::remove(library.Pdf());
  state.counters["N"] = DefaultWorkers();
}

// The most bytes the catalogue of `library` holds at once beyond what was held before it, the
// walk included.
double MostHeld(const Library& library) {
  const std::size_t before = held_bytes.load();
  most_held = before;
  ReliefWalk walk = library.Walk();
  const BatchOutcome outcome = WriteCatalogue(walk, library.Pdf(), {}, Workers());
  std::filesystem::remove(library.Pdf());
  if (outcome.failure || outcome.converted != library.reliefs) return -1;
  return static_cast<double>(most_held.load() - before);
}

void MemoryOverLibrarySize(benchmark::State& state) {
  const Library small(20, 100, true), large(200, 100, true);
  double small_bytes = 0, large_bytes = 0;
  for (auto _ : state) {
    small_bytes = MostHeld(small);
    large_bytes = MostHeld(large);
  }
  if (small_bytes < 0 || large_bytes < 0) state.SkipWithError("a catalogue failed");
  state.counters["held_2000_KiB"] = small_bytes / 1024;
  state.counters["held_20000_KiB"] = large_bytes / 1024;
  state.counters["large_over_small"] = large_bytes / small_bytes;
  state.counters["bytes_per_relief"] = (large_bytes - small_bytes) / 18000;
}

BENCHMARK(CatalogueOverConversion)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK(MemoryOverLibrarySize)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace ombrix

BENCHMARK_MAIN();
