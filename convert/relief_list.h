#pragma once

// What the names a user gives stand for: wildcards where the system leaves them to the program,
// whole folder trees when asked. The walk hands the batch one relief at a time as it goes, so
// that the first reliefs are converted while later folders are still to be listed; both windows
// and ombrix-convert take their names through here, and any other program that wants the
// reliefs of a tree can take them one by one the same way.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "convert/batch_conversion.h"
#include "platform/folder_listing.h"

namespace ombrix {

// The refusal of a folder named without asking for its tree to be walked.
inline constexpr char kIsAFolderMessage[] = "Is a folder";
// The refusal of a folder named to be walked in whose tree no relief was found.
inline constexpr char kNoReliefMessage[] = "No relief in this folder or the folders below it";

struct ListOptions {
  // Walk folders for the reliefs inside; otherwise a folder named is refused as one.
  bool recursive = false;
  // Set by another thread to stop the walk at the next folder.
  const std::atomic<bool>* cancel = nullptr;
  // Told each folder the walk is about to list, and how many reliefs it has found so far.
  std::function<void(const std::string& folder, std::size_t found)> on_folder = {};
};

// Whether a file name marks a relief: it ends in ".rlf", in any letter case.
bool IsReliefName(const std::string& name);

// The names in order, each as it stands: a wildcard pattern (Windows) becomes the names that
// match it, and with `recursive` a folder becomes the reliefs of its tree. A folder's reliefs
// come in name order (as OpenFolder::List sorts), then its subfolders in the same order, each
// walked the same way; links to folders are not walked, so a tree cannot lead back into itself.
// Only files in a walked folder are chosen by name: a file named directly is taken whatever its
// name. Names that lead to no file come as failures in their places: a pattern that matches
// nothing, a folder that cannot be listed, a folder named without `recursive`, a folder named
// with it in whose tree no relief was found.
//
// Each folder is held open from its listing until the last of its files is done with, and its
// files and subfolders are reached from it (see OpenFolder): what is put at a folder's name once
// it is open changes nothing of what the walk reads or where the bitmaps go.
class ReliefWalk final : public BatchSource {
 public:
  // Looks at each name at once (a folder or not, and what a pattern stands for); the folders are
  // walked as Next() is asked.
  ReliefWalk(std::span<const std::string> names, ListOptions options);
  ~ReliefWalk() override;

  bool Next(BatchItem& item) override;
  // The files named directly that are still to come: their number is known from the start.
  std::size_t FilesAhead() const override { return files_ahead_; }

  // Whether folders are still to be listed: more files may be found than are known now.
  bool Listing() const { return levels_with_subfolders_ != 0 || folders_ahead_ != 0; }
  // Names given that the walk has not reached yet.
  std::size_t NamesAhead() const { return names_.size() - next_name_; }
  // Files handed over so far.
  std::size_t found() const { return found_; }
  // Whether a cancel request stopped the walk before its end.
  bool cancelled() const { return cancelled_; }

 private:
  struct Level;

  // Lists the folder that `open` opens (mirrored as `mirrored`) and goes down into it; false (and
  // `item` the refusal) when it cannot be opened or listed.
  template <class Open>
  bool Enter(const std::string& path, std::string mirrored, Open open, BatchItem& item);
  bool Stopped();

  // A name as given, a wildcard pattern expanded: a file, a folder, or what led to nothing.
  struct Named {
    std::string name;
    bool folder = false;
    std::shared_ptr<const EInOutError> failure;
  };

  const ListOptions options_;
  std::vector<Named> names_;
  std::size_t next_name_ = 0;
  std::size_t files_ahead_ = 0;
  std::size_t folders_ahead_ = 0;           // folders named, not reached yet
  std::size_t levels_with_subfolders_ = 0;  // levels_ with subfolders not entered yet
  std::vector<Level> levels_;               // the folders of the tree in hand, from its root down
  std::size_t found_ = 0;
  std::size_t found_at_root_ = 0;  // found_ when the tree in hand was entered
  bool cancelled_ = false;
};

}  // namespace ombrix
