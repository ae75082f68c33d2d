#pragma once

// What ombrix-convert shows on a terminal while it works: one line of progress, written over in
// place and erased before anything else is said, and one line of counts at the end.

#include <chrono>
#include <cstddef>
#include <string>

#include "convert/batch_conversion.h"

namespace ombrix::cli {

// How a batch ended, file by file.
struct BatchCounts {
  std::size_t converted = 0;   // bitmaps written
  std::size_t left_alone = 0;  // already right, or up to date
  std::size_t kept = 0;        // a file of the user's at the bitmap's name, kept as it is
  std::size_t failed = 0;      // every other failure
};

// "3 converted, 1 already right or up to date, 0 kept (not Ombrix's), 1 failed."
std::string CountsLine(const BatchCounts& counts);

// The progress line on a terminal `width` columns wide; nothing at all where `width` is 0.
class TerminalProgress {
 public:
  explicit TerminalProgress(int width) : width_(width) {}

  // "N of M files done, in FOLDER" for the file in hand: shown at the first file, then at most
  // a few times a second, so that a fast batch does not wait for the terminal.
  void Show(const BatchProgress& progress);
  // Takes the line off the terminal, so that what follows starts on a clean line.
  void Erase();

 private:
  const int width_;
  std::size_t shown_columns_ = 0;  // of the line on the terminal now
  std::chrono::steady_clock::time_point next_{};
};

}  // namespace ombrix::cli
