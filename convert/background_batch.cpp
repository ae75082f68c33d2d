#include "convert/background_batch.h"

#include <utility>

#include "convert/batch_workers.h"

namespace ombrix {

BackgroundBatch::BackgroundBatch(std::function<void()> wake,
                                 std::function<void(const Progress&)> on_progress,
                                 std::function<void(Ending)> on_end, Runner run)
    : wake_(std::move(wake)),
      on_progress_(std::move(on_progress)),
      on_end_(std::move(on_end)),
      run_(run ? std::move(run) : [](const ReliefList& list, const BatchOptions& options) {
        return RunBatch(list, options);
      }) {}

BackgroundBatch::~BackgroundBatch() {
  Stop();
}

void BackgroundBatch::Stop() {
  Cancel();
  if (thread_.joinable()) thread_.join();
  const std::lock_guard lock(mutex_);
  endings_.clear();
  progress_new_ = false;
}

void BackgroundBatch::Add(std::vector<std::string> names, Job job) {
  if (names.empty()) return;
  const std::lock_guard lock(mutex_);
  waiting_.push_back({std::move(names), std::move(job)});
  if (running_) return;
  progress_ = {};  // nothing was running: the count starts again
  running_ = true;
  // The previous thread has finished its work (running_ was false) and only has to end.
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread([this] { Run(); });
}

void BackgroundBatch::Cancel() {
  const std::lock_guard lock(mutex_);
  waiting_.clear();
  cancel_ = true;
}

bool BackgroundBatch::Busy() const {
  const std::lock_guard lock(mutex_);
  return running_ || !endings_.empty();
}

void BackgroundBatch::Wake() {
  if (!woken_.exchange(true)) wake_();
}

void BackgroundBatch::Run() {
  for (;;) {
    Waiting list;
    std::size_t done_before = 0;
    {
      const std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        running_ = false;
        return;
      }
      list = std::move(waiting_.front());
      waiting_.pop_front();
      cancel_ = false;  // a Cancel before this list was taken dropped the lists then waiting
      done_before = progress_.done;
      progress_.walking = true;
      progress_.current = list.names.front();
      progress_new_ = true;
    }
    Wake();

    Ending ending = Convert(list, done_before);
    bool finished = false;
    {
      const std::lock_guard lock(mutex_);
      // Files the batch did not reach leave the count: the next list starts where it stopped.
      progress_.total = progress_.done;
      endings_.push_back(std::move(ending));
      // Decided with the ending, so that the window learns of its last one with it.
      finished = waiting_.empty();
      if (finished) running_ = false;
    }
    Wake();
    if (finished) return;
  }
}

BackgroundBatch::Ending BackgroundBatch::Convert(const Waiting& waiting, std::size_t done_before) {
  std::size_t total = 0;
  try {
    const ReliefList list = ListReliefs(waiting.names, {.recursive = true, .cancel = &cancel_});
    total = list.paths.size();
    {
      const std::lock_guard lock(mutex_);
      progress_.total += total;
      progress_.walking = false;
      progress_new_ = true;
    }
    BatchOptions options;
    options.workers = DefaultWorkers();
    options.cancel = &cancel_;
    options.on_progress = [&](const BatchProgress& progress) {
      {
        const std::lock_guard lock(mutex_);
        progress_.done = done_before + progress.done;
        if (progress.current) progress_.current = *progress.current;
        progress_new_ = true;
      }
      Wake();
    };
    const Runner& run = waiting.job.run ? waiting.job.run : run_;
    return {run(list, options), total, nullptr, false, waiting.job.output};
  } catch (...) {
    return {{}, total, std::current_exception(), false, waiting.job.output};
  }
}

void BackgroundBatch::Deliver() {
  woken_ = false;
  Progress progress;
  bool progress_new = false;
  std::vector<Ending> endings;
  {
    const std::lock_guard lock(mutex_);
    progress_new = progress_new_;
    progress_new_ = false;
    progress = progress_;
    endings.swap(endings_);
  }
  if (progress_new && on_progress_) on_progress_(progress);
  for (std::size_t k = 0; k < endings.size(); ++k) {
    if (k + 1 == endings.size()) {
      const std::lock_guard lock(mutex_);
      endings[k].last = !running_ && endings_.empty();
    }
    on_end_(std::move(endings[k]));
  }
}

}  // namespace ombrix
