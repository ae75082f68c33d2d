#include "convert/background_batch.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "convert/batch_workers.h"

namespace ombrix {

BackgroundBatch::BackgroundBatch(std::function<void()> wake,
                                 std::function<void(const Progress&)> on_progress,
                                 std::function<void(Ending)> on_end, Runner run)
    : wake_(std::move(wake)),
      on_progress_(std::move(on_progress)),
      on_end_(std::move(on_end)),
      run_(run ? std::move(run) : [](BatchSource& source, const BatchOptions& options) {
        return RunBatch(source, options);
      }) {}

BackgroundBatch::~BackgroundBatch() {
  Stop();
}

void BackgroundBatch::Stop() {
  Cancel();
  if (thread_.joinable()) thread_.join();
  const std::lock_guard lock(mutex_);
  endings_.clear();
  dropped_.clear();
  progress_new_ = false;
}

void BackgroundBatch::Add(std::vector<std::string> names, Job job) {
  if (names.empty()) return;
  {
    const std::lock_guard lock(mutex_);
    // Counted at once, each name as one file until its walk tells how many it stands for.
    waiting_names_ += names.size();
    waiting_.push_back({std::move(names), std::move(job)});
    progress_new_ = true;
    if (!running_) {
      progress_ = {};  // nothing was running: the count starts again
      running_ = true;
      // The previous thread has finished its work (running_ was false) and only has to end.
      if (thread_.joinable()) thread_.join();
      thread_ = std::thread([this] { Run(); });
    }
  }
  Wake();
}

void BackgroundBatch::Cancel() {
  const std::lock_guard lock(mutex_);
  for (Waiting& list : waiting_)
    dropped_.insert(dropped_.end(), std::make_move_iterator(list.names.begin()),
                    std::make_move_iterator(list.names.end()));
  waiting_.clear();
  waiting_names_ = 0;
  progress_new_ = true;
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
    std::size_t total_before = 0;
    {
      const std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        // A Cancel between two lists dropped those waiting: the window is told with an Ending
        // of its own.
        if (!dropped_.empty()) {
          Ending ending;
          ending.outcome.cancelled = true;
          ending.so_far = progress_;
          ending.dropped = std::move(dropped_);
          dropped_.clear();
          endings_.push_back(std::move(ending));
        }
        running_ = false;
        break;
      }
      list = std::move(waiting_.front());
      waiting_.pop_front();
      waiting_names_ -= list.names.size();
      cancel_ = false;  // a Cancel before this list was taken dropped the lists then waiting
      done_before = progress_.done;
      total_before = progress_.total;
      // Still one file for each name, until the walk tells how many it stands for.
      progress_.total += list.names.size();
      progress_new_ = true;
    }
    Wake();

    Ending ending = Convert(list, done_before, total_before);
    bool finished = false;
    {
      const std::lock_guard lock(mutex_);
      ending.so_far = progress_;
      ending.dropped = std::move(dropped_);
      dropped_.clear();
      // Files the batch did not reach leave the count: the next list starts where it stopped.
      progress_.total = progress_.done;
      progress_.walking = progress_.listing = false;
      endings_.push_back(std::move(ending));
      // Decided with the ending, so that the window learns of its last one with it.
      finished = waiting_.empty();
      if (finished) running_ = false;
    }
    Wake();
    if (finished) return;
  }
  Wake();
}

BackgroundBatch::Ending BackgroundBatch::Convert(const Waiting& waiting, std::size_t done_before,
                                                 std::size_t total_before) {
  std::optional<ReliefWalk> walk;
  // Both counts only grow: files join the total as the walk finds them, and a name not reached
  // yet still counts as one.
  const auto show = [&](bool walking, const std::string& current, std::size_t done) {
    {
      const std::lock_guard lock(mutex_);
      progress_.walking = walking;
      if (walking || !current.empty()) progress_.current = current;
      progress_.output = waiting.job.output;  // with the first name of the list that makes it
      progress_.listing = walk && walk->Listing();
      if (walk)
        progress_.total =
            std::max(progress_.total, total_before + walk->found() + walk->NamesAhead());
      progress_.done = std::max(progress_.done, done_before + done);
      progress_new_ = true;
    }
    Wake();
  };
  ListOptions list_options{.recursive = true, .cancel = &cancel_};
  std::size_t done = 0;
  list_options.on_folder = [&](const std::string& folder, std::size_t) {
    show(true, folder, done);
  };
  try {
    walk.emplace(waiting.names, std::move(list_options));
    BatchOptions options;
    options.workers = DefaultWorkers();
    options.cancel = &cancel_;
    options.on_progress = [&](const BatchProgress& progress) {
      done = progress.done;
      show(false, progress.current ? *progress.current : std::string(), progress.done);
    };
    const Runner& run = waiting.job.run ? waiting.job.run : run_;
    BatchOutcome outcome = run(*walk, options);
    outcome.cancelled = outcome.cancelled || walk->cancelled();
    return {.outcome = std::move(outcome), .total = walk->found(), .output = waiting.job.output};
  } catch (...) {
    return {.total = walk ? walk->found() : 0,
            .error = std::current_exception(),
            .output = waiting.job.output};
  }
}

void BackgroundBatch::DeliverProgress() {
  Progress progress;
  bool progress_new = false;
  {
    const std::lock_guard lock(mutex_);
    progress_new = progress_new_;
    progress_new_ = false;
    progress = progress_;
    progress.total += waiting_names_;
  }
  if (progress_new && on_progress_) {
    progress.bar = Bar(progress);
    on_progress_(progress);
  }
}

void BackgroundBatch::Deliver() {
  woken_ = false;
  DeliverProgress();
  if (delivering_) return;  // the handler below us takes the Endings in turn
  delivering_ = true;
  try {
    for (;;) {
      std::optional<Ending> ending;
      {
        const std::lock_guard lock(mutex_);
        if (endings_.empty()) break;
        ending.emplace(std::move(endings_.front()));
        endings_.pop_front();
        ending->last = !running_ && endings_.empty();
      }
      // What the list's last steps brought, which may have come after this call began: the
      // window sees the count as it stood when the list ended before it hears of the end.
      DeliverProgress();
      if (ending->last) ForgetBar();
      on_end_(std::move(*ending));
    }
  } catch (...) {
    delivering_ = false;
    woken_ = false;
    Wake();  // for the Endings after this one
    throw;
  }
  delivering_ = false;
}

unsigned BackgroundBatch::Bar(const Progress& progress) {
  if (progress.done < shown_done_) ForgetBar();  // a new count since the window was idle
  // Taken up where it stopped once the walk has listed its folders: what was done meanwhile is
  // then spread over what the count has become.
  if (progress.listing) return bar_;
  if (progress.total != shown_total_) {
    bar_from_ = bar_;
    bar_from_done_ = shown_done_;
    shown_total_ = progress.total;
  }
  shown_done_ = progress.done;
  if (progress.total > bar_from_done_) {
    const std::size_t done = std::min(progress.done, progress.total) - bar_from_done_;
    const std::size_t left = progress.total - bar_from_done_;
    const auto bar =
        bar_from_ + static_cast<unsigned>((Progress::kBarEnd - bar_from_) * done / left);
    bar_ = std::max(bar_, bar);
  }
  return bar_;
}

void BackgroundBatch::ForgetBar() {
  bar_ = bar_from_ = 0;
  shown_done_ = shown_total_ = bar_from_done_ = 0;
}

}  // namespace ombrix
