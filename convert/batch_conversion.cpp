#include "convert/batch_conversion.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "convert/bitmap_name.h"
#include "convert/preview_conversion.h"
#include "platform/in_out_error.h"
#include "platform/interrupt_cleanup.h"

namespace ombrix {
namespace {

// What every batch does in list order, whoever prepares the files: looks at the cancel request
// and reports progress before each file, converts it with `convert(i)` (which returns the
// file's refusal, if any), reports each failure and stops at the first unless told to go on.
// `before_end` runs before the last report of progress.
template <class Convert, class BeforeEnd>
BatchOutcome InListOrder(std::span<const std::string> paths, const BatchOptions& options,
                         Convert convert, BeforeEnd before_end) {
  BatchOutcome outcome;
  BatchProgress progress{0, paths.size(), nullptr};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (options.cancel && options.cancel->load()) {
      outcome.cancelled = true;
      break;
    }
    progress.current = &paths[i];
    if (options.on_progress) options.on_progress(progress);
    if (std::optional<EInOutError> error = convert(i)) {
      BatchFailure failure{i, paths[i], *std::move(error)};
      if (options.on_failure) options.on_failure(failure);
      if (!outcome.failure) outcome.failure.emplace(std::move(failure));
      if (!options.keep_going) break;
    } else {
      ++outcome.converted;
    }
    ++progress.done;
  }
  before_end();
  progress.current = nullptr;
  if (options.on_progress) options.on_progress(progress);
  return outcome;
}

// One file after the other on the calling thread, each to its end before the next starts.
BatchOutcome RunInTurn(std::span<const std::string> paths, const BatchOptions& options) {
  const auto storage = std::make_unique<ConversionStorage>();
  const auto convert = [&](std::size_t i) -> std::optional<EInOutError> {
    try {
      PreparedBitmap bitmap;
      bitmap.Prepare(paths[i], BitmapPathFor(paths[i]), *storage);
      bitmap.Commit();
      return std::nullopt;
    } catch (const EInOutError& error) {
      return error;
    }
  };
  return InListOrder(paths, options, convert, [] {});
}

// The files of a window that slides down the list are prepared at once, by the calling thread
// and options.workers - 1 helper threads; the calling thread commits them strictly in list
// order, so that every bitmap takes its place, and every failure shows, exactly as in a batch
// converted one file after the other. Files past the first failure (or a cancel) that were
// already prepared are dropped, which leaves their old bitmaps untouched. While the file whose
// turn it is is still being prepared, the calling thread prepares a later one instead of
// waiting, so that on a busy machine no core sits idle for want of a hand-over.
//
// A file takes a few tens of microseconds on a local disk, about what a lock that puts a thread
// to sleep costs when another thread holds it. So the threads share only counters and flags that
// they read and write without a lock, and a thread that has nothing to do gives the processor
// away and looks again; only once that has gone on for a while (a slow share, a window busy
// drawing) does it sleep on the count of changes until another thread moves it on.
class OrderedBatch {
 public:
  OrderedBatch(std::span<const std::string> paths, const BatchOptions& options)
      : paths_(paths),
        options_(options),
        worker_count_(std::min<std::size_t>(options.workers, kMaxPendingNames)),
        // A few files per worker keep each one busy while the calling thread commits; the bound
        // keeps memory and temporary files flat in the batch size.
        window_(std::min<std::size_t>(kMaxPendingNames, 4 * worker_count_)),
        slots_(std::make_unique<Slot[]>(window_)),
        storage_(std::make_unique<ConversionStorage[]>(worker_count_)) {}

  ~OrderedBatch() { StopHelpers(); }

  BatchOutcome Run() {
    Admit();
    helpers_.reserve(worker_count_ - 1);
    for (std::size_t w = 1; w < worker_count_; ++w)
      helpers_.emplace_back([this, w] { Help(storage_[w]); });
    return InListOrder(
        paths_, options_, [this](std::size_t i) { return CommitInTurn(i); },
        [this] { StopHelpers(); });
  }

 private:
  // Puts file i's bitmap in place once it is prepared (preparing it here if no one has yet),
  // and lets the window move on. Returns the file's refusal, if any.
  std::optional<EInOutError> CommitInTurn(std::size_t i) {
    Slot& slot = slots_[i % window_];
    if (slot.waits_for_turn) {
      Prepare(slot, paths_[i], storage_[0]);  // every earlier file is in place by now
    } else {
      while (!slot.finished.load(std::memory_order_acquire)) {
        const std::uint64_t seen = changes_.load();
        if (const std::optional<std::size_t> later = Claim()) {
          Prepare(slots_[*later % window_], paths_[*later], storage_[0]);
        } else if (!slot.finished.load(std::memory_order_acquire)) {
          AwaitChange(seen);
        }
      }
    }
    if (slot.crash) std::rethrow_exception(slot.crash);
    std::optional<EInOutError> error = std::move(slot.error);
    if (!error) {
      try {
        slot.bitmap.Commit();
      } catch (const EInOutError& refusal) {
        error.emplace(refusal);
      }
    }
    slot.Reset();
    committed_ = i + 1;
    Admit();
    Changed();
    return error;
  }

  // File i lives in slots_[i % window_] from its admission until the calling thread is done
  // with it. What the calling thread writes at admission is read by the others only after they
  // see admitted_ past i; what a preparing thread writes, the calling thread reads only after it
  // sees `finished`.
  static constexpr std::size_t kNoTicket = SIZE_MAX;

  struct Slot {
    std::string bitmap_path;  // set at admission
    // Set at admission: the file's relief or bitmap is the bitmap of an earlier file still in
    // flight, so the calling thread prepares it itself when its turn comes, once that earlier
    // bitmap is in place, as it would be if the files were converted in turn.
    bool waits_for_turn = false;
    PreparedBitmap bitmap;
    std::optional<EInOutError> error;
    std::exception_ptr crash;  // anything but a refusal
    // The file's index while it waits to be claimed, else kNoTicket: whoever claims file i from
    // next_ prepares it only if it can swap i out of here, which also keeps a thread that was
    // held up after claiming away from a slot that has since moved on to a later file.
    std::atomic<std::size_t> ticket{kNoTicket};
    std::atomic<bool> finished{false};

    void Reset() {
      bitmap_path.clear();
      waits_for_turn = false;
      bitmap.Drop();
      error.reset();
      crash = nullptr;
      ticket.store(kNoTicket);  // already so: a file reaches its turn claimed or unclaimable
      finished.store(false, std::memory_order_relaxed);
    }
  };

  // Calling thread only: lets the files up to window_ past the last committed one in.
  void Admit() {
    const std::size_t end = std::min(paths_.size(), committed_ + window_);
    std::size_t i = admitted_.load(std::memory_order_relaxed);
    for (; i < end; ++i) {
      Slot& slot = slots_[i % window_];
      try {
        slot.bitmap_path = BitmapPathFor(paths_[i]);
      } catch (const EInOutError& error) {
        slot.error.emplace(error);
        slot.finished.store(true, std::memory_order_relaxed);
        continue;
      }
      for (std::size_t k = committed_; k < i && !slot.waits_for_turn; ++k) {
        const std::string& earlier = slots_[k % window_].bitmap_path;
        slot.waits_for_turn = earlier == slot.bitmap_path || earlier == paths_[i];
      }
      if (!slot.waits_for_turn) slot.ticket.store(i, std::memory_order_release);
    }
    admitted_.store(i, std::memory_order_release);
  }

  // The next admitted file that a helper (or the calling thread, ahead of its turn) may
  // prepare, now taken by this thread; nothing when there is none yet.
  std::optional<std::size_t> Claim() {
    std::size_t i = next_.load();
    for (;;) {
      if (stopping_.load() || i >= admitted_.load(std::memory_order_acquire)) return std::nullopt;
      if (!next_.compare_exchange_weak(i, i + 1)) continue;
      std::size_t ticket = i;
      if (slots_[i % window_].ticket.compare_exchange_strong(ticket, kNoTicket)) return i;
      i = next_.load();  // refused at admission or left for its turn: look at the next one
    }
  }

  void Help(ConversionStorage& storage) {
    while (!stopping_.load() && next_.load() < paths_.size()) {
      const std::uint64_t seen = changes_.load();
      if (const std::optional<std::size_t> i = Claim()) {
        Prepare(slots_[*i % window_], paths_[*i], storage);
      } else {
        AwaitChange(seen);
      }
    }
  }

  void Prepare(Slot& slot, const std::string& path, ConversionStorage& storage) {
    try {
      slot.bitmap.Prepare(path, slot.bitmap_path, storage);
    } catch (const EInOutError& error) {
      slot.error.emplace(error);
    } catch (...) {
      slot.crash = std::current_exception();
    }
    slot.finished.store(true, std::memory_order_release);
    Changed();
  }

  // Something another thread may wait for has happened: a file was prepared, the window moved
  // on, or the batch is stopping.
  void Changed() {
    changes_.fetch_add(1);
    changes_.notify_all();  // no system call while no thread sleeps on it
  }

  // Returns once changes_ has moved past `seen` (or soon after, or spuriously: callers look
  // again at what they wait for).
  void AwaitChange(std::uint64_t seen) {
    constexpr auto kPatience = std::chrono::microseconds(200);
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    do {
      std::this_thread::yield();
      if (changes_.load() != seen) return;
    } while (std::chrono::steady_clock::now() < give_up);
    changes_.wait(seen);
  }

  void StopHelpers() {
    stopping_ = true;
    Changed();
    helpers_.clear();  // joins them
  }

  const std::span<const std::string> paths_;
  const BatchOptions& options_;
  const std::size_t worker_count_;  // the calling thread and its helpers
  const std::size_t window_;        // files in flight at most

  std::size_t committed_ = 0;             // files the calling thread is done with (its own)
  std::atomic<std::size_t> admitted_{0};  // files let into the window
  std::atomic<std::size_t> next_{0};      // the next file to claim
  std::atomic<bool> stopping_{false};
  // Counts Changed(); a thread that waited in vain for a while sleeps on it.
  std::atomic<std::uint64_t> changes_{0};

  // Whatever was prepared past the end of the batch is dropped with the slots, after the
  // helpers are joined.
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<ConversionStorage[]> storage_;  // one per worker; the calling thread's first
  std::vector<std::jthread> helpers_;
};

}  // namespace

BatchOutcome RunBatch(std::span<const std::string> paths, const BatchOptions& options) {
  if (options.workers <= 1 || paths.size() <= 1) return RunInTurn(paths, options);
  return OrderedBatch(paths, options).Run();
}

void ConvertReliefs(std::span<const std::string> paths) {
  const BatchOutcome outcome = RunBatch(paths);
  if (outcome.failure) throw outcome.failure->error;
}

}  // namespace ombrix
