#pragma once

// What a batch's source hands over, taken all at once, for stand-ins of the batch that look at
// the list rather than convert it.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "convert/batch_conversion.h"

namespace ombrix::test {

// The entries in order: each file's path, and each failure's path after "failed: ".
inline std::vector<std::string> EntriesOf(BatchSource& source) {
  std::vector<std::string> entries;
  for (BatchItem item; source.Next(item);)
    entries.push_back(item.failure ? "failed: " + item.path : item.path);
  return entries;
}

// Hands over the entries given, all known from the start as a list made beforehand is.
class ListedItems final : public BatchSource {
 public:
  explicit ListedItems(std::vector<BatchItem> items) : items_(std::move(items)) {}
  bool Next(BatchItem& item) override {
    if (next_ == items_.size()) return false;
    item = items_[next_++];
    return true;
  }
  std::size_t FilesAhead() const override {
    std::size_t files = 0;
    for (std::size_t k = next_; k < items_.size(); ++k) files += items_[k].failure ? 0 : 1;
    return files;
  }

 private:
  std::vector<BatchItem> items_;
  std::size_t next_ = 0;
};

// Hands over what `inner` hands over, writing each entry down as EntriesOf does.
class RecordingSource final : public BatchSource {
 public:
  RecordingSource(BatchSource& inner, std::vector<std::string>& entries)
      : inner_(inner), entries_(entries) {}
  bool Next(BatchItem& item) override {
    if (!inner_.Next(item)) return false;
    entries_.push_back(item.failure ? "failed: " + item.path : item.path);
    return true;
  }

 private:
  BatchSource& inner_;
  std::vector<std::string>& entries_;
};

}  // namespace ombrix::test
