#include "convert/relief_list.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/file_name.h"
#include "platform/in_out_error.h"

namespace ombrix {
namespace {

void Refuse(BatchItem& item, std::string path, const EInOutError& error) {
  item = {std::move(path), {}, nullptr, std::make_shared<const EInOutError>(error)};
}

// The name a folder named to be walked has below an output folder, as `cp -r` names the copy:
// its last part, whatever leads to it (lib/models/ -> models); nothing, so that its files go
// straight into the output folder, for "." and ".." (or a path ending in them) and for a root
// ("/", "C:\", or a drive's current folder "C:").
std::string MirroredName(std::string path) {
  // Separators at the end go; a drive prefix ("C:") is none.
  while (!path.empty() && FileNameStart(path) == path.size() && path.back() != ':') path.pop_back();
  std::string name = path.substr(FileNameStart(path));
  if (name == "." || name == "..") return {};
  return name;
}

}  // namespace

// A folder of the tree in hand: its entries, with how far the walk has gone through them.
struct ReliefWalk::Level {
  std::shared_ptr<const OpenFolder> folder;
  std::string mirrored;  // its name as an output folder mirrors it (BatchItem::mirrored)
  std::vector<FolderEntry> entries;
  std::size_t next_file = 0;        // its reliefs come first
  std::size_t next_subfolder = 0;   // then its subfolders
  std::size_t subfolders_left = 0;  // not entered yet
};

ReliefWalk::ReliefWalk(std::span<const std::string> names, ListOptions options)
    : options_(std::move(options)) {
  for (const std::string& name : names) {
    try {
      for (std::string& each : ExpandWildcards(name)) {
        const bool folder = IsFolder(each);
        (folder ? folders_ahead_ : files_ahead_) += 1;
        names_.push_back({std::move(each), folder, nullptr});
      }
    } catch (const EInOutError& error) {
      names_.push_back({name, false, std::make_shared<const EInOutError>(error)});
    }
  }
}

ReliefWalk::~ReliefWalk() = default;

bool ReliefWalk::Stopped() {
  if (options_.cancel && options_.cancel->load()) cancelled_ = true;
  return cancelled_;
}

template <class Open>
bool ReliefWalk::Enter(const std::string& path, std::string mirrored, Open open, BatchItem& item) {
  if (options_.on_folder) options_.on_folder(path, found_);
  try {
    std::shared_ptr<const OpenFolder> folder = open();
    // Not a folder any more: a link put in its place is not walked, as no link is.
    if (!folder) return true;
    std::vector<FolderEntry> entries = folder->List();
    const auto subfolders = static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(),
                      [](const FolderEntry& entry) { return entry.kind == EntryKind::Folder; }));
    levels_.push_back(
        {std::move(folder), std::move(mirrored), std::move(entries), 0, 0, subfolders});
    if (subfolders != 0) ++levels_with_subfolders_;
    return true;
  } catch (const EInOutError& error) {
    Refuse(item, path, error);
    return false;
  }
}

bool ReliefWalk::Next(BatchItem& item) {
  while (!cancelled_) {
    if (!levels_.empty()) {
      Level& level = levels_.back();
      while (level.next_file < level.entries.size()) {
        const FolderEntry& entry = level.entries[level.next_file++];
        // A link named as a relief is taken: converting it reads what it leads to, as far as
        // the conversion lets it (see InputFile).
        if ((entry.kind == EntryKind::File || entry.kind == EntryKind::Link) &&
            IsReliefName(entry.name)) {
          ++found_;
          item = {level.folder->PathOf(entry.name), level.folder->Reach(entry.name), level.folder,
                  nullptr, PathInFolder(level.mirrored, entry.name)};
          return true;
        }
      }
      while (level.next_subfolder < level.entries.size() &&
             level.entries[level.next_subfolder].kind != EntryKind::Folder)
        ++level.next_subfolder;
      if (level.next_subfolder < level.entries.size()) {
        if (Stopped()) break;
        const std::shared_ptr<const OpenFolder> parent = level.folder;
        const std::string& name = level.entries[level.next_subfolder++].name;
        if (--level.subfolders_left == 0) --levels_with_subfolders_;
        if (!Enter(
                parent->PathOf(name), PathInFolder(level.mirrored, name),
                [&] { return parent->Sub(name); }, item))
          return true;
        continue;
      }
      const std::string root = level.folder->path();
      levels_.pop_back();
      if (levels_.empty() && found_ == found_at_root_) {
        Refuse(item, root, EInOutError(kFileNotFound, kNoReliefMessage));
        return true;
      }
      continue;
    }

    if (next_name_ == names_.size()) return false;
    const Named& named = names_[next_name_++];
    if (named.failure) {
      item = {named.name, {}, nullptr, named.failure};
      return true;
    }
    if (!named.folder) {
      --files_ahead_;
      ++found_;
      item = {named.name, {}, nullptr, nullptr};
      return true;
    }
    --folders_ahead_;
    if (!options_.recursive) {
      // Decided here, where it is known, rather than guessed from the refusal to open it.
      Refuse(item, named.name, EInOutError(kFileAccessDenied, kIsAFolderMessage));
      return true;
    }
    if (Stopped()) break;
    found_at_root_ = found_;
    if (!Enter(
            named.name, MirroredName(named.name), [&] { return OpenFolder::Open(named.name); },
            item))
      return true;
  }
  levels_.clear();
  levels_with_subfolders_ = folders_ahead_ = 0;
  return false;
}

bool IsReliefName(const std::string& name) {
  constexpr std::string_view kExtension = ".rlf";
  if (name.size() < kExtension.size()) return false;
  for (std::size_t k = 0; k < kExtension.size(); ++k) {
    char c = name[name.size() - kExtension.size() + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExtension[k]) return false;
  }
  return true;
}

}  // namespace ombrix
