// Files as POSIX sees them: their status, and the descriptor that holds one open.

#include "platform/file_status_posix.h"

#include <unistd.h>

#include <cerrno>

#include "platform/file_handle.h"
#include "platform/file_steps_posix.h"
#include "platform/refusal_posix.h"

namespace ombrix {

std::optional<FileStatus> StatusOf(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return StatusFrom(status);
}

std::optional<MadeFrom> UpToDate(const std::string& made, std::uint64_t size,
                                 const std::string& source) {
  struct stat made_status, source_status;
  file_steps::WaitAsAsked();  // a slow disk is slow for a look at a file too
  if (::lstat(made.c_str(), &made_status) != 0 || !S_ISREG(made_status.st_mode) ||
      static_cast<std::uint64_t>(made_status.st_size) != size ||
      ::stat(source.c_str(), &source_status) != 0)
    return std::nullopt;
  const MadeFrom found{IdentityOf(made_status), IdentityOf(source_status)};
  if (found.made == found.source || ModifiedOf(made_status) < ModifiedOf(source_status))
    return std::nullopt;
  return found;
}

FileHandle::~FileHandle() {
  if (value_ >= 0) ::close(static_cast<int>(value_));
}

void FileHandle::Close(const std::string& path) {
  const int fd = static_cast<int>(value_);
  value_ = -1;
  // The descriptor is released even when close reports an error, so it is never retried.
  int result = ::close(fd);
  if (const int error = file_steps::PlantedError(FileStep::Close); error >= 0)
    errno = error, result = -1;
  if (result != 0 && errno != EINTR) Refused(errno, path);
}

}  // namespace ombrix
