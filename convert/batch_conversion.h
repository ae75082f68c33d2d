#pragma once

// A list of relief files -> a bitmap beside each. This is the one place where a list of reliefs
// is converted: by ombrix-convert and by the windows alike.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/folder_listing.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"

namespace ombrix {

// One entry of a batch, as its source hands it over.
struct BatchItem {
  // The relief as the user knows it: what progress and failures name, and, unless `reach` says
  // otherwise, where the system finds it.
  std::string path;
  // Where the system finds the relief, when that is not `path`: a walked folder's files are
  // reached from the folder held open, whatever has been put at the folder's name since.
  std::string reach = {};
  // Keeps open what `reach` goes through until the entry is done with. An entry that holds one
  // was found in a walked folder: a link there is followed only as FollowLinks::OfTheirOwners
  // says.
  std::shared_ptr<const void> hold = nullptr;
  // A name that led to no file (a folder that could not be listed): the entry fails in its
  // place with this refusal of `path`, and is not counted among the files.
  std::shared_ptr<const EInOutError> failure = nullptr;
  // Where the relief stands in what was named, as an output folder mirrors it
  // (BatchOptions::output): a walked folder's file below that folder's own name
  // (models/a/x.rlf), or below nothing for a folder named as "." or ".." (a/x.rlf). Empty for a
  // file named directly, which goes into the output folder by its file name.
  std::string mirrored = {};
};

// Where the system finds an entry's relief.
inline const std::string& ReachOf(const BatchItem& item) {
  return item.reach.empty() ? item.path : item.reach;
}

// The links that reading an entry's relief follows: a file of a walked folder (reached through
// it) follows only those the walk may.
inline FollowLinks LinksOf(const BatchItem& item) {
  return item.hold ? FollowLinks::OfTheirOwners : FollowLinks::Any;
}

// Hands a batch its entries one at a time, in list order: a list made beforehand, or a walk that
// goes on listing folders while the first files are converted. Asked on the thread that runs the
// batch, a few files ahead of the one whose bitmap takes its place.
class BatchSource {
 public:
  virtual ~BatchSource() = default;
  // Fills `item` with the next entry; false once there is none.
  virtual bool Next(BatchItem& item) = 0;
  // Files known to follow those already handed over (a list made beforehand knows them all).
  virtual std::size_t FilesAhead() const { return 0; }
};

// Where a running batch stands.
struct BatchProgress {
  std::size_t done = 0;   // bitmaps in place so far (with keep_going: files finished so far)
  std::size_t total = 0;  // files in the batch, as far as its source has found them
  // The file in hand, or nullptr once the batch is over.
  const std::string* current = nullptr;
};

// A file that failed, and why.
struct BatchFailure {
  std::size_t index;  // its place in the list: the files before it
  std::string path;   // the file refused: the relief, or its bitmap when the bitmap was
  EInOutError error;
};

struct BatchOptions {
  // Files converted at once; 1 converts one after the other. Bitmaps take their place in list
  // order whatever the number.
  unsigned workers = 1;
  // Go on past a failing file instead of ending the batch there.
  bool keep_going = false;
  // Replace a file at a bitmap's name even when it is not a bitmap this program wrote.
  bool force = false;
  // Leave a relief whose bitmap is not older than it alone, without opening it; a bitmap
  // already right is brought up to the time of its relief (PreparedBitmap::Prepare).
  bool update = false;
  // The folder the bitmaps go into instead of beside their reliefs, held open: a file named
  // directly goes into it by its file name, a walked folder's file by its mirrored name
  // (BatchItem::mirrored), the folders on the way made as needed. Two entries that would give
  // one bitmap there: the later one fails in its place (kSameBitmapMessage).
  std::shared_ptr<const OpenFolder> output = nullptr;
  // Set by another thread to end the batch after the file in hand.
  const std::atomic<bool>* cancel = nullptr;
  // Called on the thread that runs the batch, in list order: before each file is taken in hand
  // and once at the end (current == nullptr).
  std::function<void(const BatchProgress&)> on_progress;
  // Called on the thread that runs the batch for each failing file, in list order.
  std::function<void(const BatchFailure&)> on_failure;
};

struct BatchOutcome {
  std::size_t converted = 0;  // files done: bitmaps written, and those left alone
  // Bitmaps left as they were: already right, or (with update) up to date.
  std::size_t left_alone = 0;
  bool cancelled = false;  // ended by the cancel request before the list was done
  // The first file that failed, in list order. Without keep_going nothing after it was touched.
  std::optional<BatchFailure> failure;
};

// Converts the reliefs as `options` says. The outcome is the same whatever the number of
// workers: without keep_going, the files before the first failure are converted and that file
// and all after it are left as they were.
BatchOutcome RunBatch(std::span<const std::string> paths, const BatchOptions& options = {});
// The same over the entries `source` hands over as the batch goes; an entry that is a failure
// counts as a failing file in its place. The source is asked for no more once the batch ends.
BatchOutcome RunBatch(BatchSource& source, const BatchOptions& options = {});

// Converts each relief in order, each to its end before the next starts. The first failure
// ends the batch and is raised: later paths are not touched, earlier bitmaps stay.
void ConvertReliefs(std::span<const std::string> paths);

}  // namespace ombrix
