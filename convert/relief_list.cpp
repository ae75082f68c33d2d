#include "convert/relief_list.h"

#include <string_view>
#include <utility>

#include "platform/folder_listing.h"
#include "platform/in_out_error.h"

namespace ombrix {
namespace {

class Walk {
 public:
  Walk(const ListOptions& options, ReliefList& list) : options_(options), list_(list) {}

  void Name(const std::string& name) {
    if (Stopped()) return;
    if (options_.recursive && IsFolder(name)) {
      Folder(name);
    } else {
      list_.paths.push_back(name);
    }
  }

  void Failed(const std::string& name, const EInOutError& error) {
    list_.failures.push_back({list_.paths.size(), name, error});
  }

 private:
  bool Stopped() {
    if (options_.cancel && options_.cancel->load()) list_.cancelled = true;
    return list_.cancelled;
  }

  void Folder(const std::string& folder) {
    if (Stopped()) return;
    std::vector<FolderEntry> entries;
    try {
      entries = ListFolder(folder);
    } catch (const EInOutError& error) {
      Failed(folder, error);
      return;
    }
    for (const FolderEntry& entry : entries) {
      // A link named as a relief is taken: converting it reads what it leads to.
      if ((entry.kind == EntryKind::File || entry.kind == EntryKind::Link) &&
          IsReliefName(entry.name))
        list_.paths.push_back(PathInFolder(folder, entry.name));
    }
    for (const FolderEntry& entry : entries) {
      if (entry.kind == EntryKind::Folder) Folder(PathInFolder(folder, entry.name));
    }
  }

  const ListOptions& options_;
  ReliefList& list_;
};

}  // namespace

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

ReliefList ListReliefs(std::span<const std::string> names, const ListOptions& options) {
  ReliefList list;
  Walk walk(options, list);
  for (const std::string& name : names) {
    std::vector<std::string> expanded;
    try {
      expanded = ExpandWildcards(name);
    } catch (const EInOutError& error) {
      walk.Failed(name, error);
      continue;
    }
    for (const std::string& each : expanded) walk.Name(each);
  }
  return list;
}

BatchOutcome RunBatch(const ReliefList& list, const BatchOptions& options) {
  const std::span<const std::string> paths = list.paths;
  BatchOutcome outcome;
  BatchOptions part = options;
  std::size_t start = 0;     // the first path of the part in hand
  std::size_t finished = 0;  // paths done when the last part ended
  part.on_progress = [&](const BatchProgress& progress) {
    if (!progress.current) {
      finished = start + progress.done;  // the end is reported once, below
    } else if (options.on_progress) {
      options.on_progress({start + progress.done, paths.size(), progress.current});
    }
  };
  part.on_failure = [&](const BatchFailure& failure) {
    if (!options.on_failure) return;
    BatchFailure in_list = failure;
    in_list.index += start;
    options.on_failure(in_list);
  };
  const auto failed = [&](BatchFailure failure) {
    if (options.on_failure) options.on_failure(failure);
    if (!outcome.failure) outcome.failure.emplace(std::move(failure));
  };

  // The paths between two failures of the list are one batch each.
  std::size_t next_failure = 0;
  for (;;) {
    const std::size_t end =
        next_failure < list.failures.size() ? list.failures[next_failure].index : paths.size();
    if (end > start) {
      BatchOutcome done = RunBatch(paths.subspan(start, end - start), part);
      outcome.converted += done.converted;
      outcome.left_alone += done.left_alone;
      outcome.cancelled = done.cancelled;
      if (done.failure && !outcome.failure) {
        done.failure->index += start;
        outcome.failure.emplace(*std::move(done.failure));
      }
      if (outcome.cancelled || (outcome.failure && !options.keep_going)) break;
      start = end;
    }
    if (next_failure == list.failures.size()) break;
    if (options.cancel && options.cancel->load()) {
      outcome.cancelled = true;
      break;
    }
    failed(list.failures[next_failure++]);
    if (!options.keep_going) break;
  }
  outcome.cancelled = outcome.cancelled || list.cancelled;
  if (options.on_progress) options.on_progress({finished, paths.size(), nullptr});
  return outcome;
}

}  // namespace ombrix
