#pragma once

// Folders as a walk through a tree sees them: one listing per folder, each entry with the kind
// the listing itself tells. Implemented in folder_listing_posix.cpp and, beside the other file
// services of Windows, in file_services_win32.cpp; its refusals are theirs.

#include <string>
#include <vector>

namespace ombrix {

enum class EntryKind { File, Folder, Link, Other };

struct FolderEntry {
  std::string name;
  // As the listing tells it, a link not followed. POSIX: every symbolic link is a Link, whatever
  // it leads to. Windows: a folder that is a reparse point (a link or a junction) is a Link, while
  // a file that is one is listed as a File.
  EntryKind kind;
};

// The entries of the folder at `path` but "." and "..", sorted by name as the system compares
// names: byte by byte on POSIX, ignoring letter case on Windows. Only an entry whose kind the
// listing does not tell costs a call of its own. A refusal raises EInOutError.
std::vector<FolderEntry> ListFolder(const std::string& path);

// Whether `path` names a folder, through links.
bool IsFolder(const std::string& path);

// The path of `name` in the folder `folder`.
std::string PathInFolder(const std::string& folder, const std::string& name);

// The names a command-line argument stands for. POSIX: the argument itself, as the shell has
// expanded any pattern. Windows, where console programs expand their own: an argument whose file
// name holds * or ? is replaced by the names in its folder that match it, sorted ignoring letter
// case; a pattern that matches nothing fails with kFileNotFound.
std::vector<std::string> ExpandWildcards(const std::string& argument);

}  // namespace ombrix
