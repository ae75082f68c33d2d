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
    std::size_t total = 0;  // files of the lists walked so far
    bool walking = false;   // a list's folders are being walked: total is not known yet
    std::string current;    // the file in hand, or the name being walked
  };

  // How one list's batch ended.
  struct Ending {
    BatchOutcome outcome;
    std::size_t total = 0;     // files of that list
    std::exception_ptr error;  // anything but a file's failure (memory, threads)
    bool last = false;         // nothing is left to convert: the window is idle again
    std::string output;        // the file the list's job wrote (its Job's), if any
  };

  // Converts one walked list; tests slow it down or watch it.
  using Runner = std::function<BatchOutcome(const ReliefList&, const BatchOptions&)>;

  // Another job for a list than a bitmap beside each relief: one file made of them all (a
  // catalogue), which its Ending names. It runs with the same progress and cancel.
  struct Job {
    Runner run;
    std::string output;
  };

  BackgroundBatch(std::function<void()> wake, std::function<void(const Progress&)> on_progress,
                  std::function<void(Ending)> on_end, Runner run = nullptr);
  // Stops: no thread outlives the window.
  ~BackgroundBatch();
  BackgroundBatch(const BackgroundBatch&) = delete;
  BackgroundBatch& operator=(const BackgroundBatch&) = delete;

  // Queues files and folders to convert after those already queued, folder trees walked (and
  // Windows wildcards expanded) as ListReliefs does; with a `job`, the list is handed to it.
  void Add(std::vector<std::string> names, Job job = {});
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
  struct Waiting {
    std::vector<std::string> names;
    Job job;
  };
  // Walks one list and converts it (or hands it to its job).
  Ending Convert(const Waiting& list, std::size_t done_before);
  void Wake();

  const std::function<void()> wake_;
  const std::function<void(const Progress&)> on_progress_;
  const std::function<void(Ending)> on_end_;
  const Runner run_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> woken_{false};  // a Deliver is on its way

  mutable std::mutex mutex_;
  std::deque<Waiting> waiting_;  // guarded by mutex_
  Progress progress_;            // guarded by mutex_
  bool progress_new_ = false;    // guarded by mutex_
  std::vector<Ending> endings_;  // guarded by mutex_: not yet delivered
  bool running_ = false;         // guarded by mutex_: the thread has work

  std::thread thread_;
};

}  // namespace ombrix
