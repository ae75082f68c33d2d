#pragma once

// A window's conversions on a thread of their own, so that the window keeps answering; both
// windows convert through here and start no thread themselves. Names given while a batch runs
// wait their turn: the lists are converted one after the other, and progress counts them all.
// What happens reaches the window on the window's own thread: the batch calls `wake` from its
// thread, and the window answers by calling Deliver() on its own (Qt: a queued call; Win32: a
// posted message). Wakes that come faster than the window answers are merged.

#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/batch_conversion.h"
#include "convert/relief_list.h"

namespace ombrix {

class BackgroundBatch {
 public:
  // Where the batches stand.
  struct Progress {
    std::size_t done = 0;   // files finished, counted over every list since the window was idle
    std::size_t total = 0;  // files of the lists found so far: grows as folders are walked
    bool walking = false;   // a folder is being walked: `current` names it
    std::string current;    // the file in hand, or the folder being walked
  };

  // How one list's batch ended.
  struct Ending {
    BatchOutcome outcome;
    std::size_t total = 0;     // files of that list found by the time its batch ended
    std::exception_ptr error;  // anything but a file's failure (memory, threads)
    bool last = false;         // nothing is left to convert: the window is idle again
  };

  // Converts one list as its walk hands it over; tests slow it down or watch it.
  using Runner = std::function<BatchOutcome(BatchSource&, const BatchOptions&)>;

  BackgroundBatch(std::function<void()> wake, std::function<void(const Progress&)> on_progress,
                  std::function<void(Ending)> on_end, Runner run = nullptr);
  // Stops: no thread outlives the window.
  ~BackgroundBatch();
  BackgroundBatch(const BackgroundBatch&) = delete;
  BackgroundBatch& operator=(const BackgroundBatch&) = delete;

  // Queues files and folders to convert after those already queued, folder trees walked (and
  // Windows wildcards expanded) as ReliefWalk does, converted as they are found.
  void Add(std::vector<std::string> names);
  // Ends the batch in hand after its file in hand (or its walk at the next folder), and drops
  // the lists that wait.
  void Cancel();
  // Cancels and waits for the thread's end; nothing more is delivered.
  void Stop();
  // From Add until the window has been handed the last Ending.
  bool Busy() const;
  // On the window's thread, after `wake`: hands the latest progress, then each Ending, to the
  // window's handlers.
  void Deliver();

 private:
  void Run();
  // Walks one list and converts it.
  Ending Convert(const std::vector<std::string>& names, std::size_t done_before);
  void Wake();

  const std::function<void()> wake_;
  const std::function<void(const Progress&)> on_progress_;
  const std::function<void(Ending)> on_end_;
  const Runner run_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> woken_{false};  // a Deliver is on its way

  mutable std::mutex mutex_;
  std::deque<std::vector<std::string>> waiting_;  // guarded by mutex_
  Progress progress_;                             // guarded by mutex_
  bool progress_new_ = false;                     // guarded by mutex_
  std::vector<Ending> endings_;                   // guarded by mutex_: not yet delivered
  bool running_ = false;                          // guarded by mutex_: the thread has work

  std::thread thread_;
};

}  // namespace ombrix
