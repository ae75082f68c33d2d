#pragma once

// Folders as a walk through a tree sees them: one listing per folder, each entry with the kind
// the listing itself tells. Implemented in folder_listing_posix.cpp and, beside the other file
// services of Windows, in file_services_win32.cpp; its refusals are theirs.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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

// The path of `name` in the folder `folder`.
std::string PathInFolder(const std::string& folder, const std::string& name);

// A folder held open by a walk while it lists it and while the files found there are
// converted. On POSIX, names in it are reached from the open folder itself, as find and rm -r
// reach them: a folder that someone swaps for a link once it is open leads nowhere else, and a
// subfolder is never opened through a link. On Windows a folder is reached by its path.
class OpenFolder {
 public:
  // The folder at `path` as the user named it, through links. A refusal raises EInOutError.
  static std::shared_ptr<const OpenFolder> Open(const std::string& path);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // The subfolder `name`, never through a link: nothing when what has that name now is not a
  // folder (a link put in its place). Another refusal raises EInOutError.
  std::shared_ptr<const OpenFolder> Sub(const std::string& name) const;

  // The subfolder `name` of a folder that bitmaps are put in, never reached through a link: made
  // (as mkdir makes it, under the umask) when nothing has that name and `make` is set; nothing
  // when nothing has that name otherwise. Anything but a folder at the name (a file, a link) is
  // refused with kNotAFolderMessage, naming it; another refusal raises EInOutError too.
  std::shared_ptr<const OpenFolder> MadeSub(const std::string& name, bool make) const;

  // Its entries but "." and "..", sorted by name as the system compares names: byte by byte on
  // POSIX, ignoring letter case on Windows. Only an entry whose kind the listing does not tell
  // costs a call of its own. A refusal raises EInOutError.
  std::vector<FolderEntry> List() const;

  // The folder's path as the user knows it, and that of `name` in it.
  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const { return PathInFolder(path_, name); }
  // A path by which the system reaches `name` in this folder from the open folder itself, good
  // for as long as this object lives; the plain path where the system offers no such way.
  std::string Reach(const std::string& name) const;

 private:
  OpenFolder(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}

  std::string path_;
  std::intptr_t handle_;  // the open folder; -1 where it is reached by its path
};

// The refusal of a name where a folder to put bitmaps in was to be (OpenFolder::MadeSub).
inline constexpr char kNotAFolderMessage[] =
    "A file or a link has the name of the bitmap's folder; left as it is";

// Whether `path` names a folder, through links.
bool IsFolder(const std::string& path);

// The names a command-line argument stands for. POSIX: the argument itself, as the shell has
// expanded any pattern. Windows, where console programs expand their own: an argument whose file
// name holds * or ? is replaced by the names in its folder that match it, sorted ignoring letter
// case; a pattern that matches nothing fails with kFileNotFound and kNoMatchMessage.
std::vector<std::string> ExpandWildcards(const std::string& argument);
inline constexpr char kNoMatchMessage[] = "No file matches this pattern";

}  // namespace ombrix
