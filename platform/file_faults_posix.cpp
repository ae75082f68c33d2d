// The test seam of the POSIX file layer: planted failures, signals, a slow disk and what a file
// system may withhold. The program never plants anything; its calls then cost one atomic load.

#include "platform/file_faults_posix.h"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <mutex>
#include <thread>

#include "platform/file_steps_posix.h"

namespace ombrix {
namespace {

struct PlantedFault {
  FileStep step = FileStep::Open;
  int error = 0;
  int calls_left = 0;                   // 0: nothing planted
  int signal = 0;                       // raised instead of failing the call
  bool every = false;                   // every call fails, not only the one counted down to
  std::exception_ptr thrown = nullptr;  // raised instead of failing the call
};
// A batch's workers reach the seam at once; the flag keeps the lock off the path of every call
// while nothing is planted.
PlantedFault planted;
std::atomic<std::chrono::microseconds::rep> step_delay{0};
std::mutex planted_mutex;
std::atomic<bool> fault_planted{false};

// What a test made the file system withhold, by Offer: the error its use fails with, or 0.
std::array<std::atomic<int>, 3> withheld{};

}  // namespace

namespace file_steps {

int PlantedError(FileStep step) {
  if (!fault_planted.load(std::memory_order_acquire)) return -1;
  std::exception_ptr thrown;
  {
    const std::lock_guard lock(planted_mutex);
    if (planted.every && planted.step == step) return planted.error;
    if (planted.calls_left == 0 || planted.step != step) return -1;
    if (--planted.calls_left > 0) return -1;
    if (planted.signal != 0) {
      std::raise(planted.signal);
      return -1;
    }
    if (!planted.thrown) return planted.error;
    thrown = planted.thrown;
  }
  std::rethrow_exception(thrown);
}

void WaitAsAsked() {
  if (const auto delay = step_delay.load(std::memory_order_relaxed); delay > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
}

int WithheldError(file_faults::Offer offer) {
  return withheld[static_cast<std::size_t>(offer)].load(std::memory_order_relaxed);
}

}  // namespace file_steps

namespace file_faults {

void FailStep(FileStep step, int error, int occurrence) {
  const std::lock_guard lock(planted_mutex);
  planted = {.step = step, .error = error, .calls_left = occurrence};
  fault_planted.store(true, std::memory_order_release);
}

void FailEveryStep(FileStep step, int error) {
  const std::lock_guard lock(planted_mutex);
  planted = {.step = step, .error = error, .every = true};
  fault_planted.store(true, std::memory_order_release);
}

void ThrowAt(FileStep step, std::exception_ptr what, int occurrence) {
  const std::lock_guard lock(planted_mutex);
  planted = {.step = step, .calls_left = occurrence, .thrown = std::move(what)};
  fault_planted.store(true, std::memory_order_release);
}

void SlowSteps(std::chrono::microseconds delay) {
  step_delay.store(delay.count(), std::memory_order_relaxed);
}

void RaiseAt(FileStep step, int signal, int occurrence) {
  const std::lock_guard lock(planted_mutex);
  planted = {.step = step, .calls_left = occurrence, .signal = signal};
  fault_planted.store(true, std::memory_order_release);
}

void Withhold(Offer offer, int error) {
  withheld[static_cast<std::size_t>(offer)].store(error, std::memory_order_relaxed);
}

void Clear() {
  const std::lock_guard lock(planted_mutex);
  planted = {};
  for (auto& error : withheld) error.store(0, std::memory_order_relaxed);
  step_delay.store(0, std::memory_order_relaxed);
  fault_planted.store(false, std::memory_order_release);
}

}  // namespace file_faults
}  // namespace ombrix
