#pragma once

// Who may use a file that a replacement takes the place of, carried over to the replacement
// (POSIX): owner and group, permission bits, access control list and extended attributes.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_status.h"

namespace ombrix {

// What a file made by this process starts with.
struct Creator {
  std::uint32_t user;   // its owner
  std::uint32_t group;  // its group, unless the folder gives its own
  mode_t umask;         // the bits taken from the permissions it is made with
};

Creator ThisProcess();

// The refusal of a file that could not be kept from users who may not read what it holds.
inline constexpr char kReadersNotKeptMessage[] =
    "Those who may not read the relief could read its bitmap; not written";

// Raises EInOutError for a change of permission bits that the system refused with `error`: the
// refusal above where `readers` wanted the change, the system's own otherwise.
[[noreturn]] void RefusedNarrowing(int error, const std::string& target,
                                   const std::optional<FileReaders>& readers);

// Whether the file open as `fd` has an access control list beyond its permission bits.
bool HasAccessList(int fd);

// Whether everyone who may read any file may read one that `readers` may read.
bool ReadByAll(const FileReaders& readers);

// The permission bits that a file owned by `owner` and `group` (nothing: not known) may keep
// when it holds what only `readers` may read, which `creator` has read: a class of users that
// may hold someone who cannot read that file loses its read bit. `access_list`: the file has an
// access control list of its own, whose entries all stand in the group class.
mode_t ReadableAs(const FileReaders& readers, const Creator& creator, std::uint32_t owner,
                  std::optional<std::uint32_t> group, bool access_list);

// Whether the file at `path` has an access control list or extended attributes to carry over.
bool HasExtendedAttributes(const std::string& path);

// Makes the new file open as `fd` as open as the file `old` at `target` that it replaces, and no
// more: owner and group where this process may set them, then the access control list (with
// `carries_attributes`) or the permission bits, and the extended attributes. `keeps_mode`: the
// new file was made with the old file's permission bits already. With `readers`, no one who may
// not read what those may read is let read the new file (ReadableAs). A refusal raises
// EInOutError.
void CarryAccessOver(const std::string& target, int fd, const FileStatus& old,
                     const Creator& creator, bool carries_attributes, bool keeps_mode,
                     const std::optional<FileReaders>& readers);

}  // namespace ombrix
