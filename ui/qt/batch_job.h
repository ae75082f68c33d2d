#pragma once

#include <QObject>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/batch_conversion.h"

// A batch of conversions on a thread of its own, so that the window keeps answering while it
// runs. What the batch reports reaches the window on the window's thread, through its event loop.
class TBatchJob {
 public:
  // Where the batch stands.
  struct Progress {
    std::size_t done = 0;
    std::size_t total = 0;
    std::string current;  // the file in hand
  };

  // How the batch ended. A file that failed is in `outcome`; `error` holds anything else that
  // stopped the batch (running out of memory, say), for the application object to show.
  struct Ending {
    ombrix::BatchOutcome outcome;
    std::size_t total = 0;
    std::exception_ptr error;
  };

  // Starts converting `paths`, in order. `on_progress` and `on_end` run on the thread of
  // `receiver`, which outlives the job; `on_end` runs once, after every `on_progress`. Reports
  // that come faster than the window takes them are merged: the window sees the latest.
  TBatchJob(QObject* receiver, std::vector<std::string> paths,
            std::function<void(const Progress&)> on_progress, std::function<void(Ending)> on_end);
  // Stops the batch after the file in hand and waits for it: no thread outlives the window.
  ~TBatchJob();
  TBatchJob(const TBatchJob&) = delete;
  TBatchJob& operator=(const TBatchJob&) = delete;

  // Ends the batch after the file in hand; the files done stay.
  void Cancel() { cancel_.store(true); }

 private:
  void Run();
  Ending Convert();
  void Report(const ombrix::BatchProgress& progress);
  void Deliver();

  QObject* receiver_;
  const std::vector<std::string> paths_;
  const std::function<void(const Progress&)> on_progress_;
  const std::function<void(Ending)> on_end_;
  std::atomic<bool> cancel_{false};

  std::mutex mutex_;
  Progress latest_;              // guarded by mutex_
  bool report_waiting_ = false;  // guarded by mutex_: a delivery is queued and not yet run

  std::thread thread_;  // last: it starts once everything above is ready
};
