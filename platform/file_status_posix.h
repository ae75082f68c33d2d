#pragma once

// What the POSIX file layer learns of a file from stat, in the terms of file_status.h.

#include <sys/stat.h>

#include <cstdint>

#include "platform/file_status.h"

namespace ombrix {

inline FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

inline FileTime ModifiedOf(const struct stat& status) {
  return {static_cast<std::int64_t>(status.st_mtim.tv_sec),
          static_cast<std::int32_t>(status.st_mtim.tv_nsec)};
}

inline FileStatus StatusFrom(const struct stat& status) {
  return FileStatus{IdentityOf(status),
                    S_ISREG(status.st_mode),
                    static_cast<unsigned>(status.st_mode & 0777),
                    static_cast<std::uint32_t>(status.st_uid),
                    static_cast<std::uint32_t>(status.st_gid),
                    static_cast<std::uint64_t>(status.st_size),
                    ModifiedOf(status)};
}

}  // namespace ombrix
