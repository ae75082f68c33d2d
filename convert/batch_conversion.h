#pragma once

// A list of relief files -> a bitmap beside each. This is the one place where a list of reliefs
// is converted: by ombrix-convert and by the windows alike.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/in_out_error.h"

namespace ombrix {

// Where a running batch stands.
struct BatchProgress {
  std::size_t done = 0;   // bitmaps in place so far (with keep_going: files finished so far)
  std::size_t total = 0;  // files in the batch
  // The file in hand, or nullptr once the batch is over.
  const std::string* current = nullptr;
};

// A file that failed, and why.
struct BatchFailure {
  std::size_t index;  // its place in the list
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

// Converts each relief in order, each to its end before the next starts. The first failure
// ends the batch and is raised: later paths are not touched, earlier bitmaps stay.
void ConvertReliefs(std::span<const std::string> paths);

}  // namespace ombrix
