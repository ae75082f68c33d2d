#include "convert/output_tree.h"

#include <utility>

#include "convert/bitmap_name.h"
#include "platform/file_name.h"
#include "platform/in_out_error.h"

namespace ombrix {

// An open folder of the tree, and the one above it, kept open with it.
struct OutputTree::Held {
  std::shared_ptr<const Held> above;
  std::shared_ptr<const OpenFolder> folder;
};

struct OutputTree::Folder {
  Folder* above = nullptr;  // nothing for the output folder itself
  std::string name;         // in the folder above
  // Open while a file in flight holds it; opened again from the folder above when asked after.
  std::weak_ptr<const Held> held;
};

OutputTree::OutputTree(std::shared_ptr<const OpenFolder> root) : root_(std::make_unique<Folder>()) {
  root_held_ = std::make_shared<const Held>(Held{nullptr, std::move(root)});
  root_->held = root_held_;
}

OutputTree::~OutputTree() = default;

OutputTree::Place OutputTree::PlaceFor(const BatchItem& item) {
  const std::string relief =
      item.mirrored.empty() ? item.path.substr(FileNameStart(item.path)) : item.mirrored;
  const std::string bitmap = BitmapPathFor(relief);
  Place place{PathInFolder(root_held_->folder->path(), bitmap), nullptr, {}};
  if (!claimed_.insert(NameKey(place.shown)).second)
    throw EInOutError(kFileAccessDenied, kSameBitmapMessage);

  // The folder's mirrored name, and each folder above it, known from here on.
  const std::size_t name_start = FileNameStart(bitmap);
  place.name = bitmap.substr(name_start);
  std::string key = bitmap.substr(0, name_start == 0 ? 0 : name_start - 1);
  Folder** slot = &place.folder;
  for (;;) {
    if (key.empty()) {
      *slot = root_.get();
      break;
    }
    auto found = folders_.find(key);
    if (found != folders_.end()) {
      *slot = found->second.get();
      break;
    }
    const std::size_t start = FileNameStart(key);
    auto made = std::make_unique<Folder>();
    made->name = key.substr(start);
    Folder* folder = made.get();
    folders_.emplace(key, std::move(made));
    *slot = folder;
    slot = &folder->above;
    key.resize(start == 0 ? 0 : start - 1);
  }
  return place;
}

std::shared_ptr<const OutputTree::Held> OutputTree::Open(Folder& folder, bool make) {
  if (std::shared_ptr<const Held> held = folder.held.lock()) return held;
  std::shared_ptr<const Held> above = Open(*folder.above, make);
  if (!above) return nullptr;
  std::shared_ptr<const OpenFolder> open = above->folder->MadeSub(folder.name, make);
  if (!open) return nullptr;
  auto held = std::make_shared<const Held>(Held{std::move(above), std::move(open)});
  folder.held = held;
  return held;
}

std::optional<OutputTree::Reached> OutputTree::Reach(const Place& place, bool make) {
  std::shared_ptr<const Held> held = Open(*place.folder, make);
  if (!held) return std::nullopt;
  Reached reached{held->folder->Reach(place.name), nullptr};
  reached.hold = std::move(held);
  return reached;
}

}  // namespace ombrix
