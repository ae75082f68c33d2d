#include "convert/batch_conversion.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "convert/bitmap_name.h"
#include "convert/output_tree.h"
#include "convert/preview_conversion.h"
#include "platform/file_name.h"
#include "platform/in_out_error.h"
#include "platform/interrupt_cleanup.h"
#include "platform/replacement_file.h"

namespace ombrix {
namespace {

// The most files a batch has in flight at once. Each may be written under a temporary name, and
// an interruption is sure to remove only as many of those as its table holds; a worker past this
// would find no file to take.
constexpr std::size_t kMostInFlight = kMaxPendingNames;

Overwrite OverwriteOf(const BatchOptions& options) {
  return options.force ? Overwrite::Anything : Overwrite::OwnBitmaps;
}

// A list made beforehand, handed over name by name.
class PathList final : public BatchSource {
 public:
  explicit PathList(std::span<const std::string> paths) : paths_(paths) {}

  bool Next(BatchItem& item) override {
    if (next_ == paths_.size()) return false;
    item = {paths_[next_++], {}, nullptr, nullptr};
    return true;
  }
  std::size_t FilesAhead() const override { return paths_.size() - next_; }

 private:
  const std::span<const std::string> paths_;
  std::size_t next_ = 0;
};

// Where an entry's bitmap goes: the name the user knows, and the one the system is given.
struct Target {
  std::string shown;
  // Empty while its folder in an output folder is still to be reached (ReachOutput).
  std::string reach;
  // In an output folder: its place there, and what keeps its folder open once reached.
  std::optional<OutputTree::Place> place;
  std::shared_ptr<const void> hold;
};

// Where an entry's bitmap goes, asked in list order: beside its relief, or in the output folder.
// There its folder is reached at once when it is there already, else (to be made) only in turn.
Target TargetFor(const BatchItem& item, OutputTree* output) {
  if (!output) {
    Target target{BitmapPathFor(item.path), {}, std::nullopt, nullptr};
    target.reach = item.reach.empty() ? target.shown : BitmapPathFor(item.reach);
    return target;
  }
  OutputTree::Place place = output->PlaceFor(item);
  Target target{place.shown, {}, std::move(place), nullptr};
  try {
    if (std::optional<OutputTree::Reached> reached = output->Reach(*target.place, false)) {
      target.reach = std::move(reached->reach);
      target.hold = std::move(reached->hold);
    }
  } catch (const EInOutError&) {
    // What is in the way is refused in turn, when the folder is to be made.
  }
  return target;
}

// In turn: reaches the target's folder in the output folder, making the folders on the way.
void ReachOutput(Target& target, OutputTree& output) {
  if (!target.reach.empty()) return;
  OutputTree::Reached reached = *output.Reach(*target.place, true);
  target.reach = std::move(reached.reach);
  target.hold = std::move(reached.hold);
}

// The refusal of a file prepared ahead of its turn whose folder in the output folder is still to
// be made: it is prepared again in turn, and never shown.
EInOutError FolderNotMadeYet() {
  return EInOutError(kFileNotFound);
}

std::unique_ptr<OutputTree> OutputTreeOf(const BatchOptions& options) {
  return options.output ? std::make_unique<OutputTree>(options.output) : nullptr;
}

// The refusal of an entry as the user reads it: naming the relief, or the file that was refused
// instead (its bitmap), by the names the user knows.
EInOutError Shown(const EInOutError& error, const BatchItem& item, const Target* target) {
  std::string path = item.path;
  if (!error.Path.empty() && error.Path != ReachOf(item))
    path = target && error.Path == target->reach ? target->shown : error.Path;
  return EInOutError(error.ErrorCode, error.what(), std::move(path));
}

// Counts the files a batch's source has handed over, and those it knows to follow.
class Intake {
 public:
  explicit Intake(BatchSource& source) : source_(source) {}

  bool Take(BatchItem& item) {
    if (ended_ || !source_.Next(item)) {
      ended_ = true;
      return false;
    }
    if (!item.failure) ++files_;
    return true;
  }
  std::size_t FilesFound() const { return files_ + (ended_ ? 0 : source_.FilesAhead()); }

 private:
  BatchSource& source_;
  std::size_t files_ = 0;
  bool ended_ = false;
};

// What every batch does in list order, whoever prepares the files: takes entry i with
// `entry(i)` (nullptr past the last), looks at the cancel request and reports progress before
// each file, converts it with `convert(i)` (which returns the file's refusal, if any, naming
// what was refused), reports each failure and stops at the first unless told to go on.
// `before_end` runs before the last report of progress.
template <class Entry, class Convert, class BeforeEnd>
BatchOutcome InListOrder(const Intake& intake, const BatchOptions& options, Entry entry,
                         Convert convert, BeforeEnd before_end) {
  BatchOutcome outcome;
  BatchProgress progress{0, 0, nullptr};
  for (std::size_t i = 0;; ++i) {
    const BatchItem* item = entry(i);
    if (item == nullptr) break;
    if (options.cancel && options.cancel->load()) {
      outcome.cancelled = true;
      break;
    }
    // A name that led to no file is no file: it neither shows as one nor counts as one done.
    const bool file = !item->failure;
    if (file) {
      progress.current = &item->path;
      progress.total = intake.FilesFound();
      if (options.on_progress) options.on_progress(progress);
    }
    if (std::optional<EInOutError> error = convert(i)) {
      BatchFailure failure{progress.done, error->Path, *std::move(error)};
      if (options.on_failure) options.on_failure(failure);
      if (!outcome.failure) outcome.failure.emplace(std::move(failure));
      if (!options.keep_going) break;
    } else {
      ++outcome.converted;
    }
    if (file) ++progress.done;
  }
  before_end();
  progress.current = nullptr;
  progress.total = intake.FilesFound();
  if (options.on_progress) options.on_progress(progress);
  return outcome;
}

// A bitmap put in place: its refusal, or the SameFileKey of the file it replaced, and whether
// the one there was left alone instead (BatchOutcome::left_alone).
struct Committed {
  std::optional<EInOutError> error;
  std::optional<std::string> replaced;
  bool left_alone = false;
};

Committed CommitBitmap(PreparedBitmap& bitmap) {
  try {
    bitmap.Commit();
    // Known only now where the bitmap found its old one in its way.
    return {std::nullopt, bitmap.replaced_key(), bitmap.already_right() || bitmap.up_to_date()};
  } catch (const EInOutError& refusal) {
    return {refusal, std::nullopt};
  }
}

// Looking at an old bitmap found only at commit (a file made without a name finds it when it is
// linked into place) takes one descriptor more than making the file did, while that file is
// still open. Where the process has none to spare, the file is made again, which now looks at the
// old bitmap before the new file is opened, and is put in place once more.
bool RanOutAtCommit(const Committed& committed) {
  return committed.error && committed.error->ErrorCode == kTooManyOpenFiles;
}

// One file after the other on the calling thread, each to its end before the next starts.
BatchOutcome RunInTurn(BatchSource& source, const BatchOptions& options) {
  const auto storage = std::make_unique<ConversionStorage>();
  TargetFolders folders;
  const std::unique_ptr<OutputTree> output = OutputTreeOf(options);
  Intake intake(source);
  BatchItem item;
  std::size_t left_alone = 0;
  const auto entry = [&](std::size_t) { return intake.Take(item) ? &item : nullptr; };
  const auto convert = [&](std::size_t) -> std::optional<EInOutError> {
    if (item.failure) return Shown(*item.failure, item, nullptr);
    std::optional<Target> target;
    try {
      target.emplace(TargetFor(item, output.get()));
      if (output) ReachOutput(*target, *output);
      PreparedBitmap bitmap;
      const auto prepare = [&] {
        bitmap.Prepare(ReachOf(item), target->reach, folders.For(target->shown), *storage,
                       OverwriteOf(options), options.update, LinksOf(item));
      };
      prepare();
      std::optional<Committed> committed(CommitBitmap(bitmap));
      if (RanOutAtCommit(*committed)) {
        folders.For(target->shown).LookFirst();
        prepare();
        committed.emplace(CommitBitmap(bitmap));
      }
      left_alone += committed->left_alone;
      if (committed->error) return Shown(*committed->error, item, &*target);
      return std::nullopt;
    } catch (const EInOutError& error) {
      return Shown(error, item, target ? &*target : nullptr);
    }
  };
  BatchOutcome outcome = InListOrder(intake, options, entry, convert, [] {});
  outcome.left_alone = left_alone;
  return outcome;
}

// The files of a window that slides down the list are prepared at once, by the calling thread
// and options.workers - 1 helper threads; the calling thread commits them strictly in list
// order, so that every bitmap takes its place, and every failure shows, exactly as in a batch
// converted one file after the other. Files past the first failure (or a cancel) that were
// already prepared are dropped, which leaves their old bitmaps untouched. While the file whose
// turn it is is still being prepared, the calling thread prepares a later one instead of
// waiting, so that on a busy machine no core sits idle for want of a hand-over.
//
// A file prepared ahead of its turn counts only where converting in turn could not have ended
// otherwise. One whose preparation failed (the room, the inodes or the descriptors may have been
// taken by later files' temporaries, or its relief may be an earlier file's bitmap that was not
// there yet), or whose relief may be a bitmap that an earlier file replaced after it was read
// (SameFileKey), is prepared again at its turn; when that fails too, and not for its name alone,
// once more with no other temporary of the batch outstanding. A helper that runs out of
// descriptors stops, and the batch goes on with fewer.
//
// A file takes a few tens of microseconds on a local disk, about what a lock that puts a thread
// to sleep costs when another thread holds it. So the threads share only counters and flags that
// they read and write without a lock, and a thread that has nothing to do gives the processor
// away and looks again; only once that has gone on for a while (a slow share, a window busy
// drawing) does it sleep on the count of changes until another thread moves it on.
class OrderedBatch {
 public:
  OrderedBatch(BatchSource& source, const BatchOptions& options)
      : intake_(source),
        options_(options),
        worker_count_(std::min<std::size_t>(options.workers, kMostInFlight)),
        // Two files per worker, the one in hand and one waiting for its turn, keep each busy
        // while the calling thread commits, with no more temporary files than that; the bound
        // keeps memory flat in the batch size.
        window_(std::min<std::size_t>(kMostInFlight, 2 * worker_count_)),
        slots_(std::make_unique<Slot[]>(window_)),
        replaced_(std::make_unique<std::optional<std::string>[]>(window_)),
        storage_(std::make_unique<ConversionStorage[]>(worker_count_)) {}

  ~OrderedBatch() { StopHelpers(); }

  BatchOutcome Run() {
    Admit();
    // A source that ended at its first file (one relief named) leaves the helpers nothing to do:
    // none is started, and the run costs what converting the file in turn costs.
    if (admitted_.load(std::memory_order_relaxed) > 1) {
      helpers_.reserve(worker_count_ - 1);
      for (std::size_t w = 1; w < worker_count_; ++w)
        helpers_.emplace_back([this, w] { Help(storage_[w]); });
    }
    const auto entry = [this](std::size_t i) -> const BatchItem* {
      return i < admitted_.load(std::memory_order_relaxed) ? &slots_[i % window_].item : nullptr;
    };
    BatchOutcome outcome = InListOrder(
        intake_, options_, entry, [this](std::size_t i) { return CommitInTurn(i); },
        [this] { StopHelpers(); });
    outcome.left_alone = left_alone_;
    return outcome;
  }

 private:
  // Puts file i's bitmap in place once it is prepared (preparing it here if no one has yet),
  // and lets the window move on. Returns the file's refusal, if any.
  std::optional<EInOutError> CommitInTurn(std::size_t i) {
    Slot& slot = slots_[i % window_];
    while (!slot.finished.load(std::memory_order_acquire)) {
      const std::uint64_t seen = changes_.load();
      if (const std::optional<std::size_t> later = Claim()) {
        // Every file before i is in place: file i itself is prepared in turn.
        Prepare(slots_[*later % window_], storage_[0], *later == i);
      } else if (!slot.finished.load(std::memory_order_acquire)) {
        AwaitChange(seen);
      }
    }
    if (slot.crash) std::rethrow_exception(slot.crash);
    if (slot.target && (slot.error || MayHaveReadAReplacedBitmap(slot, i))) PrepareInTurn(slot, i);
    Committed committed = CommitHere(slot, i);
    left_alone_ += committed.left_alone;
    if (committed.error)
      committed.error.emplace(
          Shown(*committed.error, slot.item, slot.target ? &*slot.target : nullptr));
    replaced_[i % window_] = std::move(committed.replaced);
    slot.Reset();
    committed_.store(i + 1, std::memory_order_release);
    Admit();
    Changed();
    return committed.error;
  }

  // File i lives in slots_[i % window_] from its admission until the calling thread is done
  // with it. What the calling thread writes at admission is read by the others only after they
  // see admitted_ past i; what a preparing thread writes, the calling thread reads only after it
  // sees `finished`.
  static constexpr std::size_t kNoTicket = SIZE_MAX;

  struct Slot {
    // Set at admission, and held until the calling thread is done with the file: declared
    // before the bitmap, so that what the entry holds open outlasts its new file.
    BatchItem item;
    std::optional<Target> target;    // set at admission; none when the entry failed there
    TargetFolder* folder = nullptr;  // set at admission
    // The files committed when the preparation began: the relief was read after they were in
    // place.
    std::size_t prepared_after = 0;
    PreparedBitmap bitmap;
    std::optional<EInOutError> error;
    std::exception_ptr crash;  // anything but a refusal
    // The file's index while it waits to be claimed, else kNoTicket: whoever claims file i from
    // next_ prepares it only if it can swap i out of here, which also keeps a thread that was
    // held up after claiming away from a slot that has since moved on to a later file.
    std::atomic<std::size_t> ticket{kNoTicket};
    std::atomic<bool> finished{false};

    // Back to unprepared, the name kept.
    void Forget() {
      bitmap.Drop();
      error.reset();
      finished.store(false, std::memory_order_relaxed);
    }
    void Reset() {
      Forget();
      target.reset();
      item = {};
      folder = nullptr;
      crash = nullptr;
      ticket.store(kNoTicket);  // already so: a file reaches its turn claimed or unclaimable
    }
  };

  // Whether file i's relief, read while files before it were still being put in place, may be
  // one of the files they replaced since (under another name: a link, or another spelling); or
  // the bitmap it left alone (already right or up to date), which they may have replaced.
  bool MayHaveReadAReplacedBitmap(const Slot& slot, std::size_t i) const {
    const std::optional<std::string>& relief = slot.bitmap.relief_key();
    const std::optional<std::string>& kept = slot.bitmap.left_alone_key();
    if (!relief && !kept) return false;
    // Files committed before the preparation began were in place when the relief was read.
    // Admission keeps i within window_ of them, so their keys are all still in replaced_.
    for (std::size_t k = slot.prepared_after; k < i; ++k) {
      const std::optional<std::string>& replaced = replaced_[k % window_];
      if (replaced && (replaced == relief || replaced == kept)) return true;
    }
    return false;
  }

  // Puts file i's bitmap, prepared, in place, or gives its refusal.
  Committed CommitHere(Slot& slot, std::size_t i) {
    if (slot.error) return {std::move(slot.error), std::nullopt};
    Committed committed = CommitBitmap(slot.bitmap);
    if (!RanOutAtCommit(committed)) return committed;
    // Other files in flight may hold the descriptor it wants: made again alone, looking at the
    // old file first whatever the others taught its folder meanwhile.
    std::optional<Committed> again;
    Alone(i, [&] {
      slot.folder->LookFirst();
      PrepareHere(slot);
      again.emplace(slot.error ? Committed{slot.error, std::nullopt} : CommitBitmap(slot.bitmap));
    });
    return std::move(*again);
  }

  // Prepares file i again on the calling thread, every earlier file being in place, as it
  // would have been prepared in turn. A refusal that may come from what the batch itself holds
  // (room, inodes, descriptors: anything but a refusal of a name or of what a file holds) is
  // put to the test once more with no other file in flight.
  void PrepareInTurn(Slot& slot, std::size_t i) {
    PrepareHere(slot);
    if (!slot.error || RefusedForWhatItIs(*slot.error)) return;
    Alone(i, [&] { PrepareHere(slot); });
  }

  // Prepares the slot's file (again) on the calling thread; anything but a refusal ends the batch
  // here.
  void PrepareHere(Slot& slot) {
    slot.Forget();
    Prepare(slot, storage_[0], true);
    if (slot.crash) std::rethrow_exception(slot.crash);
  }

  // Runs `step` for file i with nothing else of the batch in flight: the helpers held, every
  // later file's temporary dropped and no replaced bitmap held. A batch that got here may be
  // short of descriptors: from now on it holds no replaced bitmap at all.
  template <class Step>
  void Alone(std::size_t i, Step step) {
    HoldHelpers();
    DropLaterFiles(i);
    folders_.HoldNoMore();
    step();
    held_.store(false);
    Changed();
  }

  // Refusals that depend only on the names and the files themselves, never on what else is in
  // flight.
  static bool RefusedForWhatItIs(const EInOutError& error) {
    switch (error.ErrorCode) {
      case kFileNotFound:
      case kInvalidFilename:
      case kFileAccessDenied:
      case kReadOnlyFile:
      case kReadBeyondEnd:
      case kNegativeSeek:
        return true;
      default:
        return false;
    }
  }

  // Returns once no helper is claiming or preparing a file, and none will until held_ is
  // cleared.
  void HoldHelpers() {
    held_.store(true);
    while (busy_.load() != 0) std::this_thread::yield();
  }

  // With the helpers held: removes the temporary files of the files after i that were prepared
  // ahead and lets them be claimed again.
  void DropLaterFiles(std::size_t i) {
    const std::size_t end = admitted_.load(std::memory_order_relaxed);
    for (std::size_t k = i + 1; k < end; ++k) {
      Slot& later = slots_[k % window_];
      // Refused at admission, or not claimed yet.
      if (!later.target || !later.finished.load(std::memory_order_acquire)) continue;
      later.Forget();
      later.ticket.store(k, std::memory_order_release);
    }
    // Replaced bitmaps still held take room and inodes too.
    for (std::size_t k = 0; k < window_; ++k) slots_[k].bitmap.LetGo();
    next_.store(i + 1);
  }

  // Calling thread only: lets the files up to window_ past the last committed one in, as far as
  // the source has them.
  void Admit() {
    const std::size_t end = committed_.load(std::memory_order_relaxed) + window_;
    std::size_t i = admitted_.load(std::memory_order_relaxed);
    for (; i < end; ++i) {
      Slot& slot = slots_[i % window_];
      if (!intake_.Take(slot.item)) break;
      const auto refuse = [&](const EInOutError& error) {
        slot.target.reset();
        slot.error.emplace(error);
        slot.finished.store(true, std::memory_order_relaxed);
      };
      if (slot.item.failure) {
        refuse(*slot.item.failure);
        continue;
      }
      try {
        slot.target.emplace(TargetFor(slot.item, output_.get()));
        slot.folder = &folders_.For(slot.target->shown);
      } catch (const EInOutError& error) {
        refuse(error);
        continue;
      }
      slot.ticket.store(i, std::memory_order_release);
    }
    admitted_.store(i, std::memory_order_release);
    // Found the end: helpers waiting for more learn that there is none.
    if (i < end) Changed();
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
      i = next_.load();  // refused at admission: look at the next one
    }
  }

  void Help(ConversionStorage& storage) {
    while (!stopping_.load()) {
      const std::uint64_t seen = changes_.load();
      // Counted before looking at held_: either HoldHelpers sees this thread busy and waits, or
      // this thread sees the hold.
      busy_.fetch_add(1);
      std::optional<std::size_t> i;
      if (!held_.load()) i = Claim();
      const bool out_of_descriptors = i && Prepare(slots_[*i % window_], storage, false);
      busy_.fetch_sub(1);
      // Its file is prepared again at its turn; the others go on without this thread.
      if (out_of_descriptors) return;
      if (!i) AwaitChange(seen);
    }
  }

  // Returns whether the file was refused for want of descriptors. The slot is the calling
  // thread's once `finished` is set: nothing of it is read after that. Only `in_turn` (on the
  // calling thread) may a folder in the output folder be made for it.
  bool Prepare(Slot& slot, ConversionStorage& storage, bool in_turn) {
    slot.prepared_after = committed_.load(std::memory_order_acquire);
    bool out_of_descriptors = false;
    try {
      if (in_turn && output_) ReachOutput(*slot.target, *output_);
      if (slot.target->reach.empty()) throw FolderNotMadeYet();
      slot.bitmap.Prepare(ReachOf(slot.item), slot.target->reach, *slot.folder, storage,
                          OverwriteOf(options_), options_.update, LinksOf(slot.item));
    } catch (const EInOutError& error) {
      slot.error.emplace(error);
      out_of_descriptors = error.ErrorCode == kTooManyOpenFiles;
    } catch (...) {
      slot.crash = std::current_exception();
    }
    slot.finished.store(true, std::memory_order_release);
    Changed();
    return out_of_descriptors;
  }

  // Something another thread may wait for has happened: a file was prepared, the window moved
  // on, or the batch is stopping.
  void Changed() {
    changes_.fetch_add(1);
    if (asleep_.load() != 0) {  // no lock and no system call while no thread sleeps
      const std::lock_guard<std::mutex> lock(mutex_);
      wake_.notify_all();
    }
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
    // A mutex and a condition variable rather than changes_.wait(): where the C++ library has
    // no futex (the Windows build), its wait looks at the value before it takes its lock and
    // its notify takes none, so a change in between is never seen and the thread sleeps for
    // ever. Counted as asleep before looking, so that Changed() either sees the sleeper or the
    // sleeper sees the change.
    std::unique_lock<std::mutex> lock(mutex_);
    asleep_.fetch_add(1);
    wake_.wait(lock, [&] { return changes_.load() != seen; });
    asleep_.fetch_sub(1);
  }

  void StopHelpers() {
    stopping_ = true;
    Changed();
    helpers_.clear();  // joins them
  }

  Intake intake_;  // the calling thread's
  const BatchOptions& options_;
  const std::size_t worker_count_;  // the calling thread and its helpers
  const std::size_t window_;        // files in flight at most

  // The calling thread's, filled at admission. A replaced bitmap is let go by the worker that
  // prepares the next file in its slot, not by the calling thread in its rename.
  TargetFolders folders_{true};
  // The calling thread's, with BatchOptions::output: where the bitmaps go.
  const std::unique_ptr<OutputTree> output_ = OutputTreeOf(options_);
  // Files the calling thread is done with: written by it alone, read by the others to know what
  // was in place when they began a file.
  std::atomic<std::size_t> committed_{0};
  std::atomic<std::size_t> admitted_{0};  // files let into the window
  std::atomic<std::size_t> next_{0};      // the next file to claim
  std::size_t left_alone_ = 0;            // the calling thread's, for BatchOutcome
  std::atomic<bool> stopping_{false};
  std::atomic<bool> held_{false};  // helpers claim nothing while it is set
  std::atomic<int> busy_{0};       // helpers claiming or preparing a file
  // Counts Changed(); a thread that waited in vain for a while sleeps until it moves.
  std::atomic<std::uint64_t> changes_{0};
  std::mutex mutex_;  // guards nothing but the sleep on wake_
  std::condition_variable wake_;
  std::atomic<int> asleep_{0};  // threads asleep on wake_, or about to be

  // Whatever was prepared past the end of the batch is dropped with the slots, after the
  // helpers are joined.
  std::unique_ptr<Slot[]> slots_;
  // SameFileKey of the file replaced by each committed file, by its place like slots_ (nothing
  // when it failed or replaced nothing that can be compared).
  std::unique_ptr<std::optional<std::string>[]> replaced_;
  std::unique_ptr<ConversionStorage[]> storage_;  // one per worker; the calling thread's first
  std::vector<std::jthread> helpers_;
};

}  // namespace

BatchOutcome RunBatch(std::span<const std::string> paths, const BatchOptions& options) {
  PathList list(paths);
  if (paths.size() <= 1) return RunInTurn(list, options);
  return RunBatch(list, options);
}

BatchOutcome RunBatch(BatchSource& source, const BatchOptions& options) {
  if (options.workers <= 1) return RunInTurn(source, options);
  return OrderedBatch(source, options).Run();
}

void ConvertReliefs(std::span<const std::string> paths) {
  const BatchOutcome outcome = RunBatch(paths);
  if (outcome.failure) throw outcome.failure->error;
}

}  // namespace ombrix
