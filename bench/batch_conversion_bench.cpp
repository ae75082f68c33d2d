// The batch against a floor that makes only the eight calls a conversion cannot do without (open,
// fstat, exclusive create, pread, close, one write, close, rename) with no pixel work, on the
// local disk, on tmpfs, and on a file system that answers every request after a fixed delay, as
// a share across a network does. Each round runs, on the same files and in an order that turns
// from round to round so that a busy machine slows all alike:
// - the floor, in one thread and in DefaultWorkers() threads that take every Nth file in no
//   particular order (what the machine allows at best);
// - the batch with one worker and with DefaultWorkers().
// The ratios reported are medians over the rounds. Two more cases: the memory a batch takes for
// 10 000 files next to 10, and a whole one-file run of ombrix-convert next to the same run of
// the baseline as a C program.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bench/baseline.h"
#include "bench/timing.h"
#include "convert/batch_conversion.h"
#include "convert/batch_workers.h"
#include "convert/preview_conversion.h"
#include "tests/test_support.h"

extern char** environ;

// Heap bytes in use and their high-water mark, kept by the replaced global allocation functions
// below, so that the memory a batch takes can be measured exactly, workers included.
namespace {
std::atomic<std::size_t> heap_in_use{0};
std::atomic<std::size_t> heap_peak{0};

void* Allocate(std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  const std::size_t now = heap_in_use += malloc_usable_size(memory);
  std::size_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return memory;
}

void Release(void* memory) {
  if (memory == nullptr) return;
  heap_in_use -= malloc_usable_size(memory);
  std::free(memory);
}
}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* memory) noexcept {
  Release(memory);
}
void operator delete[](void* memory) noexcept {
  Release(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  Release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  Release(memory);
}

namespace ombrix {
namespace {

using bench::Median;

namespace fs = std::filesystem;
using test::Bytes;

// Runs a program to its end; true when it ended with status 0.
bool RunProgram(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fresh folder under `parent`, removed with everything in it when the object goes.
class Folder {
 public:
  explicit Folder(const std::string& parent) {
    std::string pattern = parent + "/ombrix-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror(pattern.c_str());
      std::abort();
    }
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The latency file system mounted over a folder on the local disk for the whole run.
class LatencyMount {
 public:
  static constexpr int kDelayMicroseconds = 500;

  // Nothing when the file system cannot be mounted here; `why` says why.
  static std::unique_ptr<LatencyMount> Start(const std::string& disk, std::string& why) {
#ifndef OMBRIX_LATENCY_FS
    (void)disk;
    why = "built without libfuse3";
    return nullptr;
#else
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why = "/dev/fuse cannot be opened here";
      return nullptr;
    }
    auto mount = std::unique_ptr<LatencyMount>(new LatencyMount(disk));
    std::string backing = mount->backing_.path(), point = mount->point_.path();
    std::string delay = std::to_string(kDelayMicroseconds);
    char* argv[] = {const_cast<char*>(OMBRIX_LATENCY_FS), backing.data(), point.data(),
                    delay.data(), nullptr};
    if (::posix_spawn(&mount->server_, argv[0], nullptr, nullptr, argv, environ) != 0) {
      why = "the latency file system did not start";
      return nullptr;
    }
    // Mounted once the folder lies on another device than its parent.
    struct stat parent, folder;
    ::stat(disk.c_str(), &parent);
    for (int tries = 0; tries < 100; ++tries) {
      if (::stat(point.c_str(), &folder) == 0 && folder.st_dev != parent.st_dev) return mount;
      int status = 0;
      if (::waitpid(mount->server_, &status, WNOHANG) == mount->server_) {
        mount->server_ = 0;
        why = "the latency file system could not mount (no permission to mount FUSE?)";
        return nullptr;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "the latency file system did not mount within 5 s";
    return nullptr;
#endif
  }

  ~LatencyMount() {
    if (server_ <= 0) return;
    RunProgram({"fusermount3", "-u", point_.path()}) || RunProgram({"umount", point_.path()});
    ::waitpid(server_, nullptr, 0);
  }

  const std::string& path() const {
    return point_.path();
  }

 private:
  explicit LatencyMount(const std::string& disk) : backing_(disk), point_(disk) {}
  Folder backing_;
  Folder point_;
  pid_t server_ = 0;
};

// `count` reliefs in a fresh folder under `parent`.
struct ReliefFolder {
  Folder folder;
  std::vector<std::string> reliefs;
  std::vector<std::string> bitmaps;
  std::vector<Bytes> blocks;  // the preview of reliefs[i] is blocks[i % blocks.size()]

  ReliefFolder(const std::string& parent, int count) : folder(parent) {
    // Dim, bright and black previews, so that every branch of the pixel rule runs.
    blocks = {test::BlockOf({0, 255, 17, 100, 63}), test::BlockOf({3, 200, 255, 150}),
              test::BlockOf({250, 9, 255}), test::BlockOf({0, 255})};
    char name[32];
    for (int i = 0; i < count; ++i) {
      std::snprintf(name, sizeof name, "/relief-%05d.", i);
      reliefs.push_back(folder.path() + name + "rlf");
      bitmaps.push_back(folder.path() + name + "bmp");
      test::WriteFile(reliefs.back(), test::MakeRelief(blocks[i % blocks.size()], 100 + i % 7));
    }
  }

  void RemoveBitmaps() const {
    for (const std::string& bitmap : bitmaps) ::unlink(bitmap.c_str());
  }

  // The last pixel of every bitmap turned, in place: a bitmap already right is left alone, so a
  // run over existing bitmaps that is to replace them must find them wrong.
  void SpoilBitmaps() const {
    for (const std::string& bitmap : bitmaps) {
      const int fd = ::open(bitmap.c_str(), O_RDWR | O_CLOEXEC);
      std::uint8_t pixel = 0;
      if (fd < 0 || ::pread(fd, &pixel, 1, 15477) != 1) std::abort();
      pixel = static_cast<std::uint8_t>(~pixel);
      if (::pwrite(fd, &pixel, 1, 15477) != 1) std::abort();
      ::close(fd);
    }
  }

  bool BitmapsAreRight() const {
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2}, bitmaps.size() - 1}) {
      if (i >= bitmaps.size()) continue;
      if (test::ReadFile(bitmaps[i]) != test::ModelBitmap(blocks[i % blocks.size()])) return false;
    }
    return true;
  }
};

template <class Body>
double Seconds(Body body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunOrAbort(std::span<const std::string> reliefs, unsigned workers) {
  BatchOptions options;
  options.workers = workers;
  if (const BatchOutcome outcome = RunBatch(reliefs, options); outcome.failure) {
    std::fprintf(stderr, "the batch failed: %s: %s\n", outcome.failure->path.c_str(),
                 outcome.failure->error.what());
    std::abort();
  }
}

// `convert` in `threads` threads at once, thread t taking every file i with i % threads == t,
// in no particular order: how much faster the machine lets the calls go when several are in
// flight, which no ordered batch can beat.
void InThreads(const ReliefFolder& folder, unsigned threads,
               void (*convert)(const char*, const char*)) {
  std::vector<std::jthread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&folder, threads, t, convert] {
      for (std::size_t i = t; i < folder.reliefs.size(); i += threads)
        convert(folder.reliefs[i].c_str(), folder.bitmaps[i].c_str());
    });
  }
}

// One round: the floor in one thread and in N, and the batch with -j 1 and with -j N, in an order
// that turns from round to round. Reported: the -j 1 time as the case's time, the medians of the
// rounds' ratios as counters.
void CompareBatch(benchmark::State& state, const std::string& parent, int count,
                  bool over_existing) {
  const ReliefFolder folder(parent, count);
  const unsigned workers = DefaultWorkers();
  enum Run { kFloor, kFloorInThreads, kOneWorker, kWorkers, kRuns };
  const std::function<void()> runs[kRuns] = {
      [&] {
        for (int i = 0; i < count; ++i)
          BaselineConvert(folder.reliefs[i].c_str(), folder.bitmaps[i].c_str());
      },
      [&] { InThreads(folder, workers, BaselineConvert); }, [&] { RunOrAbort(folder.reliefs, 1); },
      [&] { RunOrAbort(folder.reliefs, workers); }};

  RunOrAbort(folder.reliefs, workers);
  if (!folder.BitmapsAreRight()) {
    state.SkipWithError("a bitmap disagrees with the model");
    return;
  }
  std::vector<double> floor_us, one_over_floor, floor_threads_speedup, many_speedup, many_over_one;
  std::size_t round = 0;
  for (auto _ : state) {
    double seconds[kRuns] = {};
    for (std::size_t k = 0; k < kRuns; ++k) {
      const std::size_t which = (k + round) % kRuns;
      if (over_existing) {
        folder.SpoilBitmaps();
      } else {
        folder.RemoveBitmaps();
      }
      seconds[which] = Seconds(runs[which]);
    }
    ++round;
    state.SetIterationTime(seconds[kOneWorker]);
    floor_us.push_back(seconds[kFloor] / count * 1e6);
    one_over_floor.push_back(seconds[kOneWorker] / seconds[kFloor]);
    floor_threads_speedup.push_back(seconds[kFloor] / seconds[kFloorInThreads]);
    many_speedup.push_back(seconds[kFloor] / seconds[kWorkers]);
    many_over_one.push_back(seconds[kOneWorker] / seconds[kWorkers]);
  }
  folder.RemoveBitmaps();
  RunOrAbort(folder.reliefs, workers);
  if (!folder.BitmapsAreRight()) state.SkipWithError("a bitmap disagrees with the model");

  state.counters["floor_us_per_file"] = Median(floor_us);
  state.counters["j1_over_floor"] = Median(one_over_floor);
  state.counters["floor_in_N_threads_speedup"] = Median(floor_threads_speedup);
  state.counters["jN_speedup"] = Median(many_speedup);
  state.counters["jN_over_j1_speedup"] = Median(many_over_one);
  state.counters["N"] = workers;
}

// A value of the kernel's record of this process, in KiB.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0)
      return std::atol(line.c_str() + std::char_traits<char>::length(field));
  }
  return -1;
}

// The growth of the heap and of the resident set at their peak during a -j N batch of `count`
// files over existing bitmaps, the list itself made beforehand.
void BatchMemory(benchmark::State& state, const std::string& parent, int count) {
  const ReliefFolder folder(parent, count);
  RunOrAbort(folder.reliefs, DefaultWorkers());  // warms the allocator and the thread stacks
  std::size_t heap_growth = 0;
  long resident_growth = 0;
  for (auto _ : state) {
    // Writing 5 here makes the kernel's resident high-water mark start again from now.
    const bool high_water_reset =
        static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush);
    const long resident_before = StatusKiB("VmRSS:");
    const std::size_t heap_before = heap_in_use;
    heap_peak = heap_before;
    state.SetIterationTime(Seconds([&] { RunOrAbort(folder.reliefs, DefaultWorkers()); }));
    heap_growth = std::max(heap_growth, heap_peak - heap_before);
    if (high_water_reset)
      resident_growth = std::max(resident_growth, StatusKiB("VmHWM:") - resident_before);
  }
  state.counters["heap_peak_growth_B"] = static_cast<double>(heap_growth);
  state.counters["rss_peak_growth_KiB"] = static_cast<double>(resident_growth);
}

// Whole one-file runs of ombrix-convert and of the baseline program, in turn.
void OneFileRun(benchmark::State& state, const std::string& parent) {
  const ReliefFolder folder(parent, 1);
  std::vector<double> ratio;
  bool convert_first = true;
  for (auto _ : state) {
    double convert = 0, baseline = 0;
    const auto run_convert = [&] {
      convert = Seconds([&] { RunProgram({OMBRIX_CONVERT, folder.reliefs[0]}); });
    };
    const auto run_baseline = [&] {
      baseline = Seconds([&] { RunProgram({OMBRIX_BASELINE, folder.reliefs[0]}); });
    };
    if (convert_first) {
      run_convert();
      run_baseline();
    } else {
      run_baseline();
      run_convert();
    }
    convert_first = !convert_first;
    state.SetIterationTime(convert);
    ratio.push_back(convert / baseline);
  }
  if (!folder.BitmapsAreRight()) state.SkipWithError("a bitmap disagrees with the model");
  state.counters["over_baseline"] = Median(ratio);
}

}  // namespace
}  // namespace ombrix

int main(int argc, char** argv) {
  using namespace ombrix;
  benchmark::Initialize(&argc, argv);

  // The local disk: the folder the benchmark runs in (scripts/bench: the source tree), unless
  // OMBRIX_BENCH_DISK names another.
  const char* disk_variable = std::getenv("OMBRIX_BENCH_DISK");
  const std::string disk = fs::absolute(disk_variable ? disk_variable : ".").string();
  // A round in memory takes a fraction of a second, where a moment of someone else's work on a
  // shared machine weighs most: the local places take more files and more rounds.
  struct Place {
    std::string name;
    std::string path;
    int files;
    int rounds;
  };
  std::vector<Place> places = {{"disk", disk, 4000, 15}};
  if (fs::is_directory("/dev/shm")) {
    places.push_back({"tmpfs", "/dev/shm", 10000, 15});
  } else {
    std::fprintf(stderr, "tmpfs cases skipped: no /dev/shm\n");
  }
  std::string why;
  const std::unique_ptr<LatencyMount> share = LatencyMount::Start(disk, why);
  if (share) {
    places.push_back({"share", share->path(), 400, 7});
  } else {
    std::fprintf(stderr, "share cases skipped: %s\n", why.c_str());
  }

  for (const Place& place : places) {
    for (const bool over_existing : {false, true}) {
      const std::string name = "Batch/" + place.name + (over_existing ? "/over_existing" : "/new") +
                               "/files:" + std::to_string(place.files);
      benchmark::RegisterBenchmark(name.c_str(), CompareBatch, place.path, place.files,
                                   over_existing)
          ->Iterations(place.rounds)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  const std::string memory_place = places.size() > 1 ? places[1].path : disk;
  for (const int files : {10, 10000}) {
    benchmark::RegisterBenchmark(("BatchMemory/files:" + std::to_string(files)).c_str(),
                                 BatchMemory, memory_place, files)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("OneFileRun", OneFileRun, memory_place)
      ->Iterations(200)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
