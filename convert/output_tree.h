#pragma once

// Where a batch puts its bitmaps when they go into an output folder (ombrix-convert -o) instead of
// beside their reliefs: a folder walked is mirrored below it, a file named directly goes into it.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "convert/batch_conversion.h"
#include "platform/folder_listing.h"

namespace ombrix {

// The refusal of a relief whose bitmap an earlier relief of the batch gives too.
inline constexpr char kSameBitmapMessage[] = "An earlier relief gives the same bitmap; not written";

// The output folder, held open, and the folders below it. A folder below is reached from the one
// above it, held open, and never through a link, so that nothing put inside the output folder
// can send a bitmap elsewhere; it is made only when a bitmap is to be put in it, in the batch's
// turn. Used by the one thread that runs the batch.
class OutputTree {
 public:
  explicit OutputTree(std::shared_ptr<const OpenFolder> root);
  ~OutputTree();
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  struct Folder;
  // Where one bitmap goes: its path as the user knows it, its folder in the tree, its name there.
  struct Place {
    std::string shown;
    Folder* folder = nullptr;
    std::string name;
  };
  // Where the bitmap of `item` goes: its mirrored name (BatchItem::mirrored), or its file name,
  // with the last three characters replaced by "bmp" (BitmapPathFor). Asked in list order: the
  // second entry to ask for a name (as the system compares names) is refused with
  // kSameBitmapMessage, whatever became of the first.
  Place PlaceFor(const BatchItem& item);

  // The path by which the system reaches a place's bitmap, and what keeps its folder open until
  // the file is done with.
  struct Reached {
    std::string reach;
    std::shared_ptr<const void> hold;
  };
  // Reaches the place's folder, each folder on the way made when missing if `make` is set; nothing
  // when one is missing otherwise. A name on the way that is not a folder is refused
  // (OpenFolder::MadeSub).
  std::optional<Reached> Reach(const Place& place, bool make);

 private:
  struct Held;
  std::shared_ptr<const Held> Open(Folder& folder, bool make);

  std::unique_ptr<Folder> root_;
  std::shared_ptr<const Held> root_held_;  // the output folder stays open for the whole batch
  // The folders below by their mirrored names: made as places ask for them, kept for the batch.
  std::map<std::string, std::unique_ptr<Folder>> folders_;
  std::unordered_set<std::string> claimed_;  // NameKey of each bitmap asked for
};

}  // namespace ombrix
