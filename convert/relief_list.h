#pragma once

// What the names a user gives stand for: wildcards where the system leaves them to the program,
// whole folder trees when asked, and the batch that converts the result with the failures of
// the list in their places. Both windows and ombrix-convert take their names through here.

#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "convert/batch_conversion.h"

namespace ombrix {

struct ReliefList {
  std::vector<std::string> paths;
  // Names that led to no file: a folder that could not be listed, a pattern that matched
  // nothing. Each failure's index is its place in the list: the number of paths before it.
  std::vector<BatchFailure> failures;
  bool cancelled = false;  // the walk was stopped before its end
};

struct ListOptions {
  // Walk folders for the reliefs inside; otherwise a folder is taken as a file (and refused as
  // one when converted).
  bool recursive = false;
  // Set by another thread to stop the walk at the next folder.
  const std::atomic<bool>* cancel = nullptr;
};

// Whether a file name marks a relief: it ends in ".rlf", in any letter case.
bool IsReliefName(const std::string& name);

// The names in order, each as it stands: a wildcard pattern (Windows) becomes the names that
// match it, and with `recursive` a folder becomes the reliefs of its tree. A folder's reliefs
// come in name order (as ListFolder sorts), then its subfolders in the same order, each walked
// the same way; links to folders are not walked, so a tree cannot lead back into itself. Only
// files in a walked folder are chosen by name: a file named directly is taken whatever its name.
ReliefList ListReliefs(std::span<const std::string> names, const ListOptions& options = {});

// Converts the list's paths as RunBatch does, each failure of the list reported in its place as
// a file's would be: progress counts the list's paths, and without keep_going the first failure
// ends the batch, whether it is a file's or the list's.
BatchOutcome RunBatch(const ReliefList& list, const BatchOptions& options = {});

}  // namespace ombrix
