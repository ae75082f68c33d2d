#pragma once

// A window's conversions on a thread of their own, so that the window keeps answering; both
// windows convert through here and start no thread themselves. Names given while a batch runs
// wait their turn: the lists are converted one after the other, and progress counts every list
// since the window was last idle.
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
    std::size_t done = 0;  // files finished, counted over every list since the window was idle
    // files of the lists found so far, and a file for each name not walked yet: it grows as
    // folders are walked
    std::size_t total = 0;
    bool walking = false;      // a folder is being walked: `current` names it
    std::string current = {};  // the file in hand, or the folder being walked
    // The file the list in hand is made into (its Job's, a catalogue), if any.
    std::string output = {};
    // Folders of the list in hand are still to be listed: more files may join the total. The
    // bar waits meanwhile, since how far the work has got is not known.
    bool listing = false;
    // How far the bar is filled, 0 to kBarEnd. It never goes back: when files join the total,
    // the part of the bar still empty is spread over all that is left to do, so that it is full
    // exactly when the last file is done.
    unsigned bar = 0;
    static constexpr unsigned kBarEnd = 1000;
  };

  // How one list's batch ended.
  struct Ending {
    BatchOutcome outcome = {};
    std::size_t total = 0;               // files of that list found by the time its batch ended
    std::exception_ptr error = nullptr;  // anything but a file's failure (memory, threads)
    bool last = false;                   // nothing is left to convert: the window is idle again
    // Where the count over every list stood when this list ended, before the files it did not
    // reach left it (bar not set).
    Progress so_far = {};
    // The names of the lists that waited behind this one when a Cancel dropped them, in turn.
    std::vector<std::string> dropped = {};
    std::string output = {};  // the file the list's job wrote (its Job's), if any
  };

  // Converts one list as its walk hands it over; tests slow it down or watch it.
  using Runner = std::function<BatchOutcome(BatchSource&, const BatchOptions&)>;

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
  // Windows wildcards expanded) as ReliefWalk does, converted as they are found; with a `job`,
  // the walk is handed to it.
  void Add(std::vector<std::string> names, Job job = {});
  // Ends the batch in hand after its file in hand (or its walk at the next folder), and drops
  // the lists that wait.
  void Cancel();
  // Cancels and waits for the thread's end; nothing more is delivered.
  void Stop();
  // From Add until the window has been handed the last Ending.
  bool Busy() const;
  // On the window's thread, after `wake`: hands the latest progress, then each Ending in turn,
  // to the window's handlers. An Ending's handler may run a nested event loop (a message box)
  // that calls Deliver again: there only progress is handed on, and the Endings wait for the
  // handler to return, so that each arrives once and in order. When a handler throws, the
  // Endings after it stay queued and the window is woken again for them.
  void Deliver();

 private:
  void Run();
  struct Waiting {
    std::vector<std::string> names;
    Job job;
  };
  // Walks one list and converts its files as they are found (or hands the walk to its job);
  // the count over every list stood at `done_before` of `total_before` when it was taken.
  Ending Convert(const Waiting& list, std::size_t done_before, std::size_t total_before);
  void Wake();
  // Hands the latest progress to the window, if there is any it has not seen.
  void DeliverProgress();
  // The bar for `progress`, the latest count on the window's side.
  unsigned Bar(const Progress& progress);
  void ForgetBar();

  const std::function<void()> wake_;
  const std::function<void(const Progress&)> on_progress_;
  const std::function<void(Ending)> on_end_;
  const Runner run_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> woken_{false};  // a Deliver is on its way

  mutable std::mutex mutex_;
  std::deque<Waiting> waiting_;       // guarded by mutex_
  std::size_t waiting_names_ = 0;     // guarded by mutex_: names in waiting_
  Progress progress_;                 // guarded by mutex_
  bool progress_new_ = false;         // guarded by mutex_
  std::deque<Ending> endings_;        // guarded by mutex_: not yet delivered
  std::vector<std::string> dropped_;  // guarded by mutex_: names dropped by Cancel, not yet told
  bool running_ = false;              // guarded by mutex_: the thread has work

  // The window's thread alone.
  bool delivering_ = false;  // an Ending's handler is running
  unsigned bar_ = 0;         // as last shown, for a count of `shown_done_` of `shown_total_`
  std::size_t shown_done_ = 0, shown_total_ = 0;
  unsigned bar_from_ = 0;          // the bar when the total last changed,
  std::size_t bar_from_done_ = 0;  // at this count

  std::thread thread_;
};

}  // namespace ombrix
