#pragma once

// Where a path's file name begins, and when two names may be one file, by the rules of the system
// the program runs on.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_status.h"

namespace ombrix {

// Whether `path` names its file whatever folder is current: "/..." on POSIX; "C:\...", "C:/..."
// and "\\server\share\..." (either slash) on Windows, where "\\?\..." is one too.
bool IsFullPath(std::string_view path);

// `path` taken from the current folder when it is relative; `path` itself when it is full or the
// current folder cannot be known. POSIX changes nothing else (".." and links stay, as the system
// resolves them when the file is opened); Windows completes the name as its own calls do (".",
// "..", trailing dots and spaces), and keeps a name that is not UTF-8 as it is, to be refused.
std::string FullPath(const std::string& path);

// The index of the first character after the path's last folder part: 0 when the path names
// no folder, path.size() when it ends in a separator.
std::size_t FileNameStart(const std::string& path);

// The name the folder at `path` has in its parent, with "." and ".." resolved from the current
// folder (the title a folder's catalogue takes); the path itself for a root, or where the system
// cannot complete it.
std::string FolderName(const std::string& path);

// What tells, after the fact, whether a file read by one name may be a file replaced by another:
// two files whose keys are equal may be one. On POSIX the key is the file's identity (device and
// inode, as `identity` gives it; without one there is nothing to compare); on Windows it is the
// full path as the system's own name rules compare names, whatever the letters' case and with
// trailing dots and spaces dropped.
std::optional<std::string> SameFileKey(const std::string& path,
                                       const std::optional<FileIdentity>& identity);

// `path` as the system's name rules compare names, whatever is there: two paths made from one
// folder's path name one file when their keys are equal. On POSIX the path itself, byte by byte;
// on Windows what SameFileKey gives (letter case folded, trailing dots and spaces dropped), or the
// path itself where the system cannot complete it.
std::string NameKey(const std::string& path);

}  // namespace ombrix
