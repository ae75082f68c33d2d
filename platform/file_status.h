#pragma once

// What is at a path: which file it is, whether it is a plain file, and who may use it.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace ombrix {

// Two paths name one file when their identities agree (through a link, or letter case on a
// volume that ignores it).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// When a file's content last changed, as finely as its file system keeps it (Windows: in steps
// of 100 ns); comparable between files of one system.
struct FileTime {
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;
  auto operator<=>(const FileTime&) const = default;
};

struct FileStatus {
  FileIdentity identity;
  bool regular = false;
  unsigned permissions = 0;  // the nine read, write and execute bits of owner, group and others
  // The owning user and group as the system numbers them; 0 where a system has no such numbers.
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t size = 0;  // in bytes
  FileTime modified;
  // A symbolic link (Windows: a reparse point) at the name itself; the rest is what it leads to.
  bool link = false;
};

// Who may read a file, as far as its owner, group and permission bits tell.
struct FileReaders {
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  unsigned permissions = 0777;
  bool access_list = false;  // an access control list says more than the bits
};

// What is at `path` (following links), or nothing when it cannot be looked at.
std::optional<FileStatus> StatusOf(const std::string& path);

// A file made from another, and that other.
struct MadeFrom {
  FileIdentity made;
  FileIdentity source;
};

// When the plain file at `made` (not a link, nor what one leads to) is `size` bytes long, is
// another file than the one at `source`, and last changed no earlier than it (as finely as the
// file system keeps times): their identities. Nothing otherwise, or when either cannot be looked
// at. It costs a look at each file's status: neither is opened.
std::optional<MadeFrom> UpToDate(const std::string& made, std::uint64_t size,
                                 const std::string& source);

}  // namespace ombrix
