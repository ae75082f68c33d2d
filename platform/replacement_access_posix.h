#pragma once

// Who may use a file that a replacement takes the place of, carried over to the replacement
// (POSIX): owner and group, permission bits, access control list and extended attributes.

#include <sys/types.h>

#include <cstdint>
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

// Whether the file at `path` has an access control list or extended attributes to carry over.
bool HasExtendedAttributes(const std::string& path);

// Makes the new file open as `fd` as open as the file `old` at `target` that it replaces, and no
// more: owner and group where this process may set them, then the access control list (with
// `carries_attributes`) or the permission bits, and the extended attributes. `keeps_mode`: the
// new file was made with the old file's permission bits already. A refusal raises EInOutError.
void CarryAccessOver(const std::string& target, int fd, const FileStatus& old,
                     const Creator& creator, bool carries_attributes, bool keeps_mode);

}  // namespace ombrix
