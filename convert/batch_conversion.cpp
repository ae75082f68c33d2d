#include "convert/batch_conversion.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "convert/preview_conversion.h"
#include "platform/file_name.h"
#include "platform/in_out_error.h"

namespace ombrix {
namespace {

constexpr int kReplacedCharacters = 3;

// Bytes taken by the well-formed UTF-8 character at `at`, or 1 when the bytes there are not one
// (a stray continuation byte, an overlong form, a surrogate, a cut-off sequence).
std::size_t CharacterLength(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t k) {
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0;
  };
  const unsigned char lead = byte(0);
  std::size_t length = 1;
  unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 1) return 1;
  if (byte(1) < low || byte(1) > high) return 1;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 1;
  }
  return length;
}

}  // namespace

std::string BitmapPathFor(const std::string& relief_path) {
  const std::size_t name_start = FileNameStart(relief_path);

  // Walk the file name character by character; a byte that is not part of a well-formed
  // character counts as one character of its own.
  std::size_t starts[kReplacedCharacters] = {};
  int seen = 0;
  for (std::size_t at = name_start; at < relief_path.size();) {
    starts[seen % kReplacedCharacters] = at;
    ++seen;
    at += CharacterLength(relief_path, at);
  }
  if (seen < kReplacedCharacters) throw EInOutError(kInvalidFilename);

  // The oldest of the three remembered starts is the third character from the end.
  const std::size_t cut = starts[seen % kReplacedCharacters];
  return relief_path.substr(0, cut) + "bmp";
}

unsigned DefaultWorkers() {
  // Two per core. A worker spends part of every file waiting for the file system: on a share
  // that answers each request after half a millisecond, two workers on two cores made a batch
  // 1.75x faster than one, four 2.1x, eight no more than four. On a local disk or tmpfs four
  // workers on two cores did as well as two. Past eight only memory and temporary files grow.
  constexpr unsigned kMostByDefault = 8;
  return std::clamp(2 * std::thread::hardware_concurrency(), 2u, kMostByDefault);
}

namespace {

// One file after the other on the calling thread, each to its end before the next starts.
BatchOutcome RunInTurn(std::span<const std::string> paths, const BatchOptions& options) {
  BatchOutcome outcome;
  BatchProgress progress{0, paths.size(), nullptr};
  const auto storage = std::make_unique<ConversionStorage>();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (options.cancel && options.cancel->load()) {
      outcome.cancelled = true;
      break;
    }
    progress.current = &paths[i];
    if (options.on_progress) options.on_progress(progress);
    try {
      PreparedBitmap bitmap;
      bitmap.Prepare(paths[i], BitmapPathFor(paths[i]), *storage);
      bitmap.Commit();
      ++outcome.converted;
    } catch (const EInOutError& error) {
      BatchFailure failure{i, paths[i], error};
      if (options.on_failure) options.on_failure(failure);
      if (!outcome.failure) outcome.failure.emplace(std::move(failure));
      if (!options.keep_going) break;
    }
    ++progress.done;
  }
  progress.current = nullptr;
  if (options.on_progress) options.on_progress(progress);
  return outcome;
}

// The files of a window that slides down the list are prepared at once, by the calling thread
// and options.workers - 1 helper threads; the calling thread commits them strictly in list
// order, so that every bitmap takes its place, and every failure shows, exactly as in a batch
// converted one file after the other. Files past the first failure (or a cancel) that were
// already prepared are dropped, which leaves their old bitmaps untouched. While the file whose
// turn it is is still being prepared, the calling thread prepares a later one instead of
// waiting, so that on a busy machine no core sits idle for want of a hand-over.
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
    helpers_.reserve(worker_count_ - 1);
    for (std::size_t w = 1; w < worker_count_; ++w)
      helpers_.emplace_back([this, w] { Help(storage_[w]); });

    BatchOutcome outcome;
    BatchProgress progress{0, paths_.size(), nullptr};
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      if (options_.cancel && options_.cancel->load()) {
        outcome.cancelled = true;
        break;
      }
      progress.current = &paths_[i];
      if (options_.on_progress) options_.on_progress(progress);

      Slot& slot = slots_[i % window_];
      {
        std::unique_lock lock(mutex_);
        while (!slot.finished) {
          if (const std::optional<std::size_t> later = Take()) {
            Prepare(*later, storage_[0], lock);
          } else {
            finished_.wait(lock);
          }
        }
      }
      if (slot.crash) std::rethrow_exception(slot.crash);
      std::optional<EInOutError> error = std::move(slot.error);
      if (!error) {
        try {
          slot.bitmap.Commit();
          ++outcome.converted;
        } catch (const EInOutError& refusal) {
          error.emplace(refusal);
        }
      }
      {
        const std::lock_guard lock(mutex_);
        slot.Reset();
        committed_ = i + 1;
      }
      room_.notify_all();

      if (error) {
        BatchFailure failure{i, paths_[i], *std::move(error)};
        if (options_.on_failure) options_.on_failure(failure);
        if (!outcome.failure) outcome.failure.emplace(std::move(failure));
        if (!options_.keep_going) break;
      }
      ++progress.done;
    }
    StopHelpers();
    progress.current = nullptr;
    if (options_.on_progress) options_.on_progress(progress);
    return outcome;
  }

 private:
  struct Slot {
    std::string bitmap_path;  // set when the file is taken
    PreparedBitmap bitmap;
    std::optional<EInOutError> error;
    std::exception_ptr crash;  // anything but a refusal
    bool finished = false;

    void Reset() {
      bitmap_path.clear();
      bitmap.Drop();
      error.reset();
      crash = nullptr;
      finished = false;
    }
  };

  void Help(ConversionStorage& storage) {
    std::unique_lock lock(mutex_);
    while (!stopping_ && next_ < paths_.size()) {
      if (const std::optional<std::size_t> i = Take()) {
        Prepare(*i, storage, lock);
      } else {
        room_.wait(lock);
      }
    }
  }

  // The next file in the window, now taken, or nothing when there is none to take yet: the
  // list is done, the window is full, or the file's relief or bitmap is the bitmap of an earlier
  // file in flight, which must take its place first, as it would if they were converted in
  // turn. Called with the lock held.
  std::optional<std::size_t> Take() {
    if (stopping_ || next_ >= paths_.size() || next_ >= committed_ + window_) return std::nullopt;
    const std::size_t i = next_;
    Slot& slot = slots_[i % window_];
    try {
      slot.bitmap_path = BitmapPathFor(paths_[i]);
    } catch (const EInOutError& error) {
      slot.error.emplace(error);
    }
    for (std::size_t k = committed_; k < i && !slot.error; ++k) {
      const std::string& earlier = slots_[k % window_].bitmap_path;
      if (earlier == slot.bitmap_path || earlier == paths_[i]) {
        slot.bitmap_path.clear();
        return std::nullopt;
      }
    }
    ++next_;
    return i;
  }

  // Prepares file `i`, taken by this thread. Called with the lock held; returns with it held.
  void Prepare(std::size_t i, ConversionStorage& storage, std::unique_lock<std::mutex>& lock) {
    Slot& slot = slots_[i % window_];
    if (!slot.error) {
      lock.unlock();
      try {
        slot.bitmap.Prepare(paths_[i], slot.bitmap_path, storage);
      } catch (const EInOutError& error) {
        slot.error.emplace(error);
      } catch (...) {
        slot.crash = std::current_exception();
      }
      lock.lock();
    }
    slot.finished = true;
    finished_.notify_one();
  }

  void StopHelpers() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    helpers_.clear();  // joins them
  }

  const std::span<const std::string> paths_;
  const BatchOptions& options_;
  const std::size_t worker_count_;  // the calling thread and its helpers
  const std::size_t window_;        // files in flight at most

  std::mutex mutex_;
  std::condition_variable room_;      // for the helpers: the window moved on, or stop
  std::condition_variable finished_;  // for the calling thread: a file was prepared or refused
  std::size_t next_ = 0;              // the next file to take
  std::size_t committed_ = 0;         // files the calling thread is done with
  bool stopping_ = false;
  // File i lives in slot i % window_. Whatever was prepared past the end of the batch is
  // dropped with the slots, after the helpers are joined.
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

std::string FailureDetails(const BatchFailure& failure, std::size_t converted, std::size_t total) {
  std::string text = failure.path + "\n";
  text += std::to_string(converted) + " of " + std::to_string(total);
  text += total == 1 ? " file" : " files";
  text += converted == 1 || total == 1 ? " was" : " were";
  text += " converted before it.";
  return text;
}

}  // namespace ombrix
